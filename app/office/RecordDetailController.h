#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCToggleViewDelegate.h"
#include "kit/ScreenFrameController.h"
#include "kit/KeyboardShift.h"
#include "ui/TextFieldDelegate.h"

class CCComboBox;
class CCImagePickerViewNet;
class CCLabel;
class CCRadioGroup;
class CCToggleView;
class OfficeSubmission;
class TextField;
namespace ui {
class Label;
class ScrollView;
}  // namespace ui

// One service application: its head rows, the folding panels of its
// details with photos, its processing records and (for a proposed shut-down)
// the confirmation, and while it waits for the user's verdict the
// evaluation form, sent as one record.
class RecordDetailController : public ScreenFrameController, public CCToggleViewDelegate, public ui::TextFieldDelegate {
public:
    static inline const std::vector<std::string> kConfirmOptions{"故障未排除", "故障排除确认", "停用系统", "报告消防部门"};

    RecordDetailController();
    ~RecordDetailController() override;

    // The record to show; set before the screen loads.
    const nlohmann::json& dict() const { return dict_; }
    void setDict(nlohmann::json dict) { dict_ = std::move(dict); }

    void viewDidLoad() override;
    // 0 back and 2 取消 close the screen, 1 提交 sends the evaluation.
    void clickAction(ui::View* sender) override;
    // The evaluation's sending.
    OfficeSubmission& submission() const { return *_netwrokHelper; }
    void commitData();
    void toggleAction(CCToggleView* toggleView) override;
    // The evaluation text of the form as it stands.
    std::string evaluationText() const;

    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;

    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    CCToggleView* toggleCenter() const { return _toggleCenter.get(); }
    CCToggleView* toggleBottom() const { return _toggleBottom.get(); }
    CCToggleView* toggleBBottom() const { return _toggleBBottom.get(); }
    ui::View* commentView() const { return _commentView.get(); }
    ui::View* detailView() const { return detailView_.get(); }
    ui::Label* recordsLabel() const { return recordsLabel_.get(); }
    CCRadioGroup* radioGroup() const { return _radioGoup.get(); }
    TextField* cuoshiField() const { return _cuoshiField.get(); }
    CCComboBox* xiaolv() const { return _xiaolv.get(); }
    CCComboBox* taidu() const { return _taidu.get(); }
    CCComboBox* jieguo() const { return _jieguo.get(); }
    CCComboBox* yijian() const { return _yijian.get(); }
    TextField* descField() const { return _descField.get(); }
    // The detail rows' captions as laid out.
    const std::vector<std::string>& centerCaptions() const { return _centerFrontArray; }
    const std::vector<std::shared_ptr<CCImagePickerViewNet>>& photos() const { return photos_; }

private:
    std::shared_ptr<ui::View> buildDetail(double width);
    std::shared_ptr<ui::View> buildConfirmation(double width);
    void buildComment(double width);
    std::shared_ptr<CCComboBox> comboRow(ui::View& into, const std::string& caption, double x, double y,
                                         const std::vector<std::string>& items);
    void layoutPanels();

    nlohmann::json dict_ = nlohmann::json::object();
    std::vector<std::string> _topFrontArray, _keyTopArray, _centerFrontArray, _keyCenterArray;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<ui::View> detailView_;
    std::shared_ptr<ui::Label> recordsLabel_;
    std::shared_ptr<CCToggleView> _toggleCenter, _toggleBottom, _toggleBBottom;
    std::shared_ptr<ui::View> _commentView;
    std::shared_ptr<CCRadioGroup> _radioGoup;
    std::shared_ptr<TextField> _cuoshiField, _descField;
    std::shared_ptr<CCComboBox> _xiaolv, _taidu, _jieguo, _yijian;
    std::vector<std::shared_ptr<CCImagePickerViewNet>> photos_;
    std::shared_ptr<OfficeSubmission> _netwrokHelper;
    std::shared_ptr<CCLabel> note_;  // the evaluation's state, under its buttons
    // Locks the evaluation while it may be on the server, and says so.
    void showState();
    KeyboardShift shift_;
};
