#pragma once
#include <memory>
#include <optional>
#include <string>

#include "controls/CommonZBarControllerDelegate.h"
#include "Common/RecordText.h"
#include "maintenance/WorkItemScreen.h"
#include "maintenance/WorkItemUpload.h"

class CCComboBox;
class CCLabel;
class CommonLocalLocaionController;
class PhotoArea;
namespace ui {
class TextView;
}

// The execution of one placement item: the device on its floor plan, its
// tag checked by scanning, a device, location or tag error reported with
// its handling, note and at most one photo, then the record and the photo
// sent; the store keeps the result. "提交" works only while an error is
// reported; the item is marked submitted once the server accepted all.
class DoTaskEmplacedInfoViewController : public WorkItemScreen, public CommonZBarControllerDelegate {
public:
    enum Tag { Back = 100, Locate = 101, DeviceError = 102, LocationError = 103, Scan = 104, Photo = 105,
               Submit = 106, Cancel = 107, Handling = 1001, ResultRow = 1048577 };

    DoTaskEmplacedInfoViewController();

    void viewDidLoad() override;
    void clickAction(ui::View* sender) override;
    void checkContent(const std::string& word);
    void reloadViews();
    void zbarController(CommonZBarController* controller, const std::string& info) override;
    void submitContent();

    // The record sent last (16 fields in order; empty before a submission).
    const RecordText::Members& record() const { return record_; }
    bool workTag() const { return workTag_; }
    const std::string& workString() const { return workString_; }
    CCLabel* resultRow() const { return resultRow_.get(); }
    ui::View* panel() const { return panel_.get(); }
    CCComboBox* handlingBox() const { return handlingBox_.get(); }
    ui::TextView* noteView() const { return note_.get(); }
    PhotoArea* photoArea() const { return photoArea_.get(); }
    CommonLocalLocaionController* localLocationController() const { return localLocationController_.get(); }

protected:
    void submitted() override;
    std::size_t photosLeft() const override;
    void submitResult() override { submitContent(); }

private:
    void toggleError(const std::string& word);
    std::optional<WorkItemUpload::Photo> nextPhoto();

    bool workTag_ = false;
    std::string workString_;
    RecordText::Members record_;
    std::shared_ptr<ui::View> basic_, workBox_, resultBox_, buttonRow_, panel_;
    std::shared_ptr<CCLabel> resultRow_;
    std::shared_ptr<CCComboBox> handlingBox_;
    std::shared_ptr<ui::TextView> note_;
    std::shared_ptr<PhotoArea> photoArea_;
    std::shared_ptr<CommonLocalLocaionController> localLocationController_;
};
