#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Common/RecordText.h"
#include "maintenance/WorkItemScreen.h"
#include "maintenance/WorkItemUpload.h"
#include "ui/AlertViewDelegate.h"

class CCComboBox;
class CCLabel;
class PhotoArea;
namespace ui {
class AlertView;
class TextView;
}  // namespace ui

// The execution of one check item: its basic information, a choice per
// check point, the non-conformity panel while a point is "不合格" (or a
// location error was reported), up to three photos, and the submission:
// the record, then the photos one by one; the store keeps the result.
class DoTaskListInfoViewController : public WorkItemScreen, public ui::AlertViewDelegate {
public:
    enum Tag { Locate = 2, LocationError = 3, Photo = 4, Back = 101, Submit = 10010, Handling = 1001 };

    DoTaskListInfoViewController();

    void viewDidLoad() override;
    void clickAction(ui::View* sender) override;
    void selected(CCComboBox* comboBox, unsigned index) override;
    void pointMation(ui::View* sender);
    void submitContent();

    // The record as it stands (the 15 fields in the order sent).
    const RecordText::Members& resultRecord() const { return resultRecord_; }
    std::string field(const std::string& key) const;
    const std::vector<std::string>& checkResultArray() const { return checkResultArray_; }
    const std::vector<std::string>& allCheckResultTitleArray() const { return allCheckResultTitleArray_; }
    bool weizhibaocuo() const { return weizhibaocuo_; }
    PhotoArea* photoArea() const { return photoArea_.get(); }
    CCLabel* resultLabel() const { return resultLabel_.get(); }
    // The non-conformity panel, its handling box and note (nullptr while none is shown).
    ui::View* panel() const { return panel_.get(); }
    CCComboBox* handlingBox() const { return handlingBox_.get(); }
    ui::TextView* noteView() const { return note_.get(); }
    const std::vector<std::shared_ptr<CCComboBox>>& pointBoxes() const { return pointBoxes_; }
    ui::View* checkArea() const { return checkArea_.get(); }

protected:
    void submitted() override;
    std::size_t photosLeft() const override;
    void submitResult() override { submitContent(); }

private:
    bool submittedBefore() const { return text("Status") == "已提交"; }
    void setField(const std::string& key, std::string value);
    void loadSubViews();
    void addCheckContent();
    void biaoQianBaoCuo();
    void showPanel();
    void removePanel();
    void relayout();
    std::optional<WorkItemUpload::Photo> nextPhoto(const std::string& id);

    RecordText::Members resultRecord_;
    std::vector<std::string> allCheckResultTitleArray_, checkResultArray_, noteArray_;
    bool weizhibaocuo_ = false;
    double photoTop_ = 0;
    std::shared_ptr<PhotoArea> photoArea_;
    std::shared_ptr<ui::View> checkArea_, statusBox_, panel_;
    std::shared_ptr<CCLabel> resultLabel_;
    std::shared_ptr<CCComboBox> handlingBox_;
    std::shared_ptr<ui::TextView> note_;
    std::shared_ptr<CCButton> photoButton_, submitButton_, cancelButton_;
    std::vector<std::shared_ptr<CCComboBox>> pointBoxes_;
    std::shared_ptr<ui::AlertView> alert_;
};
