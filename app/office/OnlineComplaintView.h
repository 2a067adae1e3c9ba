#pragma once
#include <memory>
#include <string>
#include <vector>

#include "controls/CCDatePickerDelegate.h"
#include "controls/CCLabelDelegate.h"
#include "kit/KeyboardShift.h"
#include "ui/AlertViewDelegate.h"
#include "ui/TextFieldDelegate.h"
#include "ui/View.h"

class CCButton;
class CCComboBox;
class CCDatePickerView;
class CCLabel;
class OfficeSubmission;
class PhotoArea;
class TextField;
namespace ui {
class AlertView;
class ScrollView;
class ViewController;
}  // namespace ui

// The complaint form: type, title, object, problem, remark, up to three
// photos, the wanted completion date, the receiving unit and complainant
// of the user, and the contact phone. After a confirmation it is sent as
// a record filled into the complaint template, then its photos ("Type" "2").
class OnlineComplaintView : public ui::View,
                            public CCDatePickerDelegate,
                            public CCLabelDelegate,
                            public ui::AlertViewDelegate,
                            public ui::TextFieldDelegate {
public:
    static constexpr int kPhotoTag = 0x100001, kCommitTag = 0x100002, kResetTag = 0x100003;
    static inline const std::vector<std::string> kTypes{"服务投诉", "消防安全违法投诉"};
    static constexpr const char* kNoDate = "设置日期";
    static constexpr double kContentHeight = 345;

    explicit OnlineComplaintView(const ui::Rect& frame);
    ~OnlineComplaintView() override;

    // The screen that hosts the form: it presents the photo picker and moves for the keyboard.
    void setController(ui::ViewController* controller);

    // The buttons by tag: 拍照, 提交, 重置.
    void clickAction(ui::View* sender);
    // The checks before the confirmation, in order; false after the first failure's toast.
    bool canCommit();
    void commitData();
    void reset();
    // Lays out the panel under the photo area and the scroll height.
    void resetPickerView();
    // "yyyy-MM-dd HH:mm"
    static std::string getNowTime();
    // The record text of the form as it stands.
    std::string recordText() const;
    // The record is on the server and photos wait to go up.
    bool isCommitDataFinish() const;

    void linkClickAction(CCLabel* label) override;
    void datePicker(ui::DatePicker* datePicker) override;
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;

    CCComboBox* typeBox() const { return _typeBox.get(); }
    TextField* titleField() const { return _titleField.get(); }
    TextField* objectField() const { return _objectField.get(); }
    TextField* probField() const { return _probField.get(); }
    TextField* remarkField() const { return _remarkField.get(); }
    TextField* phoneField() const { return _phoneField.get(); }
    CCLabel* setTimeLabel() const { return _setTimeLabel.get(); }
    CCLabel* recvUnitLabel() const { return _recvUnitLabel.get(); }
    CCLabel* complaintLabel() const { return _complaintLabel.get(); }
    PhotoArea* photoArea() const { return _pickerView.get(); }
    ui::View* lowerPanel() const { return _bTotalPic.get(); }
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    CCDatePickerView* datePickerView() const { return _datePicker.get(); }
    OfficeSubmission& submission() const { return *_submission; }

private:
    std::shared_ptr<TextField> field(ui::View& into, const std::string& caption, double y);

    ui::ViewController* _controller = nullptr;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<CCComboBox> _typeBox;
    std::shared_ptr<TextField> _titleField, _objectField, _probField, _remarkField, _phoneField;
    std::shared_ptr<CCLabel> _setTimeLabel, _recvUnitLabel, _complaintLabel;
    std::shared_ptr<PhotoArea> _pickerView;
    std::shared_ptr<ui::View> _bTotalPic;
    std::shared_ptr<CCDatePickerView> _datePicker;
    std::shared_ptr<ui::AlertView> _alert;
    std::shared_ptr<OfficeSubmission> _submission;
    std::shared_ptr<CCButton> photoButton_;
    std::shared_ptr<CCLabel> note_;  // the submission's state, under the buttons
    double noteHeight_ = 0;
    // Locks the form while what it sent is (or may be) on the server, and says so.
    void showState();
    KeyboardShift shift_;
};
