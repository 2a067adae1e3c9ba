#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCComboBoxDelegate.h"
#include "controls/CCDatePickerDelegate.h"
#include "controls/CCLabelDelegate.h"
#include "controls/CommonZBarControllerDelegate.h"
#include "kit/KeyboardShift.h"
#include "ui/TextFieldDelegate.h"
#include "ui/View.h"

class BNetworkHelper;
class CCButton;
class CCComboBox;
class CCDatePickerView;
class CCLabel;
class OfficeSubmission;
class PhotoArea;
class TextField;
namespace ui {
class Label;
class RefreshHeaderView;
class ScrollView;
class ViewController;
}  // namespace ui

// The service application form: type, title, the repair block (system
// type, device, fault location; shown only for "维修"), description, up to
// three photos, priority, contact, phone and the completion date. A scanned
// product tag fills the title and the repair block. Sent as a record and
// its photos ("Type" "1").
class OnlineApplyView : public ui::View,
                        public CCComboBoxDelegate,
                        public CommonZBarControllerDelegate,
                        public CCDatePickerDelegate,
                        public CCLabelDelegate,
                        public ui::TextFieldDelegate {
public:
    static constexpr double kTimeout = 25;
    static inline const std::vector<std::string> kApplyTypes{"维修", "技术指导", "调试", "验收", "维护"};
    static inline const std::vector<std::string> kPriorities{"一般", "紧急", "加急", "特急"};

    explicit OnlineApplyView(const ui::Rect& frame);
    ~OnlineApplyView() override;

    // The screen that hosts the form: it pushes the scanner, presents the
    // photo picker and moves for the keyboard.
    ui::ViewController* controller() const { return controller_; }
    void setController(ui::ViewController* controller);

    // The four buttons: 0 扫描, 1 拍照, 2 提交, 3 重置.
    void clickAction(ui::View* sender);
    // Asks for the system types.
    void refresh();
    // Builds the type and device lists (once) and offers the devices of type i.
    void resetSystemType(unsigned index);
    // Asks for the product record of a scanned tag.
    void obtainData(const std::string& scanned);
    // Fills the title and the repair block from a product record.
    void resetScanUI(const nlohmann::json& record);
    // The checks before sending, in order; false after the first failure's toast.
    bool canCommitData();
    void commitData();
    void reset();
    // Lays out the rows under the photo area and the scroll height.
    void resetPickerView();
    // The record text of the form as it stands.
    std::string recordText() const;

    void selected(CCComboBox* comboBox, unsigned index) override;
    void zbarController(CommonZBarController* controller, const std::string& info) override;
    void datePicker(ui::DatePicker* datePicker) override;
    void linkClickAction(CCLabel* label) override;
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;

    // The system types and their devices as last built.
    static void parseSystemTypes(const std::string& text, std::vector<std::string>& types,
                                 std::vector<std::vector<std::string>>& names);

    CCComboBox* applyTypeCombox() const { return _applyTypeCombox.get(); }
    CCComboBox* sysTypeCombox() const { return _sysTypeCombox.get(); }
    CCComboBox* equipCombox() const { return _equipCombox.get(); }
    CCComboBox* piorityCombox() const { return _piorityCombox.get(); }
    TextField* applyTitleField() const { return _applyTitleField.get(); }
    TextField* positionField() const { return _positionField.get(); }
    // The fault location wrapped over its field while it is too long for
    // one line and not being edited (the field then grows to its lines).
    CCLabel* positionLines() const { return _positionLines.get(); }
    // Sizes the fault-location field to its value and moves the rows below.
    void layoutPosition();
    TextField* descField() const { return _descField.get(); }
    TextField* contactField() const { return _contactField.get(); }
    TextField* phoneField() const { return _phoneField.get(); }
    CCLabel* timeLink() const { return _timeLink.get(); }
    ui::View* repairBlock() const { return _btTypeAndDesc.get(); }
    ui::View* lowerPart() const { return _fromPosition.get(); }
    ui::View* rowsBelowPhotos() const { return _fromImagePicker.get(); }
    PhotoArea* photoArea() const { return _imagePickerView.get(); }
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    ui::RefreshHeaderView* header() const { return header_.get(); }
    CCDatePickerView* datePickerView() const { return _datePicker.get(); }
    OfficeSubmission& submission() const { return *_submission; }
    const std::vector<std::string>& allTypeArray() const { return _allTypeArray; }
    const std::vector<std::vector<std::string>>& allNameArray() const { return _allNameArray; }

private:
    std::shared_ptr<CCLabel> caption(ui::View& into, const std::string& text, double y, double width = 85);
    std::shared_ptr<TextField> field(ui::View& into, double y, double x = 95);
    std::shared_ptr<CCComboBox> combo(ui::View& into, double y, int tag);
    // Cancels the slot's request and puts a new helper there.
    static std::shared_ptr<BNetworkHelper> newHelper(std::shared_ptr<BNetworkHelper>& slot);
    void showRepairBlock(bool shown);

    ui::ViewController* controller_ = nullptr;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<ui::RefreshHeaderView> header_;
    std::shared_ptr<CCComboBox> _applyTypeCombox, _sysTypeCombox, _equipCombox, _piorityCombox;
    std::shared_ptr<TextField> _applyTitleField, _positionField, _descField, _contactField, _phoneField;
    std::shared_ptr<CCLabel> _positionLines;
    ui::Color _positionColor;
    std::shared_ptr<CCLabel> _timeLink;
    std::shared_ptr<ui::View> _btTypeAndDesc, _fromPosition, _fromImagePicker;
    std::shared_ptr<PhotoArea> _imagePickerView;
    std::shared_ptr<CCDatePickerView> _datePicker;
    std::string _allTypeStr;
    bool typesBuilt_ = false;
    std::vector<std::string> _allTypeArray;
    std::vector<std::vector<std::string>> _allNameArray;
    // The scanned product's device while the type list is the scanned type alone.
    std::optional<std::vector<std::string>> scannedDevices_;
    // The system types and the tag lookup each have their own request: one
    // never cancels the other.
    std::shared_ptr<BNetworkHelper> _networkHelper, _scanHelper;
    std::shared_ptr<OfficeSubmission> _submission;
    std::shared_ptr<CCButton> scanButton_, photoButton_;
    std::shared_ptr<CCLabel> note_;  // the submission's state, under the buttons
    double rowsHeight_ = 0;           // the rows under the photos, without the note
    // Locks the form while what it sent is (or may be) on the server, and says so.
    void showState();
    // A locked form (opened with a record kept) shows the record as it went.
    void showKept();
    KeyboardShift shift_;
};
