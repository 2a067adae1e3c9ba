/*
 * Lays out the complaint form in a scroll view and hands its content to an OfficeSubmission, which
 * calls back for the record text, on completion and on state changes. 提交 runs canCommit, then an
 * alert, and only the alert's confirming button reaches commitData. The fields are the only store
 * of what the user typed: recordText reads them when asked, and the constructor fills them again
 * from a kept record. Everything under the photos sits in one panel, which moves as the photo area
 * or the note changes height. While the submission is locked, showState keeps the inputs locked as
 * well.
 */
#include "office/OnlineComplaintView.h"

#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "kit/KeyboardShift.h"
#include "Common/RecordText.h"
#include "Model/ScreenSession.h"
#include "office/FormLock.h"
#include "office/OfficeSubmission.h"
#include "kit/PhotoArea.h"
#include "os/DateFormat.h"
#include "ui/AlertView.h"
#include "ui/DatePicker.h"
#include "ui/Image.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

namespace {
// Heights and offsets in points; a control is 26 high in a 30 point row, which leaves a gap of 4
// between rows.
constexpr double kHeader = 30, kRow = 30, kControlX = 80, kControlH = 26;
// The controls' width: to 5 points from the view's right edge (235 on a 320-point screen).
double complaintControlWidth(const ui::View& v) { return v.bounds().width() - kControlX - 5; }
// Five rows from 35 end at 185, and 5 more put the photo area at 190. The panel below it is then
// 345 - 190 = 155 high while no note shows.
constexpr double kFirstRow = 35, kPhotosY = kFirstRow + 5 * kRow + 5;

std::shared_ptr<CCLabel> caption(ui::View& into, const std::string& text, double y) {
    auto label = std::make_shared<CCLabel>(ui::Rect(5, y, kControlX - 5, kControlH), 1);
    label->setVerticalAlignment(1);
    label->setText(text);
    into.addSubview(label);
    return label;
}

// The handler holds the form as a bare pointer, so a button must not outlive the form it is given;
// here they all go into the form's own views. The tag is what clickAction tells them apart by.
std::shared_ptr<CCButton> button(ui::View& into, const ui::Rect& frame, int style, const std::string& title, int tag,
                                 OnlineComplaintView* form) {
    auto b = std::make_shared<CCButton>(frame, style, title);
    b->setTag(tag);
    b->addTarget(form, [form](ui::Control* c) { form->clickAction(c); }, ui::ControlEvent::TouchUpInside);
    into.addSubview(b);
    return b;
}

// Reads one member of the user record through a getter pointer, and gives an empty string when
// there is no user, so callers need no null check.
std::string userField(const std::string& (UserModel::*get)() const) {
    auto user = StaticModel::getUserModel();
    return user ? ((*user).*get)() : std::string();
}
}  // namespace

// The order matters: the views come first, then the submission with its callbacks, then the
// starting values, and last the kept record, which overwrites those values.
OnlineComplaintView::OnlineComplaintView(const ui::Rect& frame) : ui::View(frame) {
    double w = frame.width();
    setBackgroundColor(ui::Color::whiteColor());
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, frame.height()));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    addSubview(_scrollView);
    // A touch outside the fields ends the editing.
    KeyboardShift::endEditingOnTap(*_scrollView);
    ui::View& content = *_scrollView;

    auto header = std::make_shared<ui::View>(ui::Rect(0, 0, w, kHeader));
    header->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    auto heading = std::make_shared<CCLabel>(ui::Rect(5, 0, w - 70, kHeader), 1);
    heading->setFont(CCUITool::getDefaultFont(16));
    heading->setVerticalAlignment(1);
    heading->setText("请填写您的投诉信息");
    header->addSubview(heading);
    photoButton_ = button(*header, ui::Rect(w - 55, 3, 50, 24), CCButton::Orange, "拍照", kPhotoTag, this);
    content.addSubview(header);

    caption(content, "投诉类型：", kFirstRow);
    _typeBox = std::make_shared<CCComboBox>(ui::Rect(kControlX, kFirstRow, complaintControlWidth(*this), kControlH));
    content.addSubview(_typeBox);
    _titleField = field(content, "投诉标题：", kFirstRow + kRow);
    _objectField = field(content, "投诉对象：", kFirstRow + 2 * kRow);
    _probField = field(content, "投诉问题：", kFirstRow + 3 * kRow);
    _remarkField = field(content, "备      注：", kFirstRow + 4 * kRow);

    PhotoArea::Config photos;
    photos.timeFormat = os::DateFormat::kDateTimeMinutes;
    // A "Φ" in a description would split the server's photo lists: it is dropped.
    photos.separator = "Φ";
    photos.separatorStandIn = "";
    _pickerView = std::make_shared<PhotoArea>(ui::Rect(0, kPhotosY, w, 0), photos);
    // The callback uses _bTotalPic, which is made just below, so the photo area must not change
    // size before that.
    _pickerView->resized = [this] { resetPickerView(); };
    content.addSubview(_pickerView);

    // Rows in this panel count from its own top, not the form's, so the whole block moves by
    // changing one frame.
    _bTotalPic = std::make_shared<ui::View>(ui::Rect(0, kPhotosY, w, kContentHeight - kPhotosY));
    content.addSubview(_bTotalPic);
    caption(*_bTotalPic, "完成时间：", 0);
    _setTimeLabel = std::make_shared<CCLabel>(ui::Rect(kControlX, 5, complaintControlWidth(*this), 0), 0);
    _setTimeLabel->setDelegate(this);
    _bTotalPic->addSubview(_setTimeLabel);
    caption(*_bTotalPic, "接收单位：", kRow);
    _recvUnitLabel = std::make_shared<CCLabel>(ui::Rect(kControlX, kRow, complaintControlWidth(*this), kControlH), 1);
    _recvUnitLabel->setVerticalAlignment(1);
    _bTotalPic->addSubview(_recvUnitLabel);
    caption(*_bTotalPic, "投  诉  人：", 2 * kRow);
    _complaintLabel = std::make_shared<CCLabel>(ui::Rect(kControlX, 2 * kRow, complaintControlWidth(*this), kControlH), 1);
    _complaintLabel->setVerticalAlignment(1);
    _bTotalPic->addSubview(_complaintLabel);
    _phoneField = field(*_bTotalPic, "联系电话：", 3 * kRow);
    _phoneField->setReturnKeyType(ui::TextField::ReturnKeyType::Done);
    button(*_bTotalPic, ui::Rect(w - 135, 4 * kRow + 3, 60, 30), CCButton::Blue, "提交", kCommitTag, this);
    button(*_bTotalPic, ui::Rect(w - 70, 4 * kRow + 3, 60, 30), CCButton::Orange, "重置", kResetTag, this);
    // The note starts at 158, below the panel's plain height of 155; showState makes the panel
    // taller when there is text to show.
    note_ = FormLock::makeNote(10, 4 * kRow + 38, w - 20);
    _bTotalPic->addSubview(note_);

    _datePicker = std::make_shared<CCDatePickerView>(1);
    _datePicker->setDelegate(this);

    _submission = OfficeSubmission::create(OfficeSubmission::Config::complaint());
    // These callbacks capture this, which is why the destructor cancels the submission.
    _submission->recordText = [this] { return recordText(); };
    _submission->done = [this] { reset(); };
    _submission->setPhotoArea(_pickerView.get());
    _submission->changed = [this] { showState(); };

    _typeBox->setDataArray(kTypes);
    _setTimeLabel->setLinkText(kNoDate);
    _recvUnitLabel->setText(userField(&UserModel::Belongcenter));
    _complaintLabel->setText(userField(&UserModel::Name));
    auto login = StaticModel::getUserLoginModel();
    _phoneField->setText(login ? login->UPhone() : std::string());
    resetPickerView();
    // A complaint sent before whose answer was never read: shown as it went, locked.
    _submission->keep();
    // The member names must match the keys recordText writes, for example the object field travels
    // as "ComplaintClass" and the problem as "Problem". The receiving unit and complainant are not
    // taken from the record; they stay as the current user's.
    if (_submission->locked()) {
        FormLock::select(*_typeBox, _submission->keptMember("Type"));
        _titleField->setText(_submission->keptMember("Title"));
        _probField->setText(_submission->keptMember("Problem"));
        _remarkField->setText(_submission->keptMember("Remarks"));
        _objectField->setText(_submission->keptMember("ComplaintClass"));
        _phoneField->setText(_submission->keptMember("Telno"));
        std::string finish = _submission->keptMember("FinishTime");
        // An unset date is written to the record as an empty string, so empty turns back into the
        // placeholder here.
        _setTimeLabel->setLinkText(finish.empty() ? kNoDate : finish);
    }
    // Opened, the form shows from its top; its note is in the content below.
    _scrollView->setContentOffset(_scrollView->minimumContentOffset(), false);
}

OnlineComplaintView::~OnlineComplaintView() { _submission->cancel(); }

void OnlineComplaintView::setController(ui::ViewController* controller) {
    _controller = controller;
    _pickerView->setController(controller);
}

// Adds a caption and its text field on one row. The form becomes the delegate, so each field made
// here takes part in the keyboard shift.
std::shared_ptr<TextField> OnlineComplaintView::field(ui::View& into, const std::string& text, double y) {
    caption(into, text, y);
    auto f = std::make_shared<TextField>(ui::Rect(kControlX, y, complaintControlWidth(*this), kControlH));
    f->setBackground(ui::Image::imageNamed("textfield_bg_gray"));
    f->setReturnKeyType(ui::TextField::ReturnKeyType::Next);
    f->setDelegate(this);
    into.addSubview(f);
    return f;
}

void OnlineComplaintView::clickAction(ui::View* sender) {
    if (!sender) return;
    // The keyboard goes (and the screen it moved comes back) before any button acts.
    endEditing(true);
    switch (sender->tag()) {
        case kPhotoTag:
            _pickerView->choosePhoto();
            break;
        case kCommitTag:
            // A locked form sends what went, not what it shows: no checks.
            if (!_submission->locked() && !canCommit()) return;
            // Kept in a member so that clickedButtonAtIndex can tell this alert from another. The
            // count is that of the photo slots at this moment, so two photos read "包含2张图片".
            _alert = std::make_shared<ui::AlertView>(
                "温馨提示", "确定提交（包含" + std::to_string(_pickerView->slots().size()) + "张图片）？", this, "取消",
                std::vector<std::string>{"确定"});
            _alert->show();
            break;
        case kResetTag:
            // The submission has the say: when it refuses, the form keeps its content.
            if (_submission->mayReset()) reset();
            break;
        default:
            break;
    }
}

// Only the first gap found is reported, so a form lacking both title and phone shows the title's
// message. Type, remark and photos are not checked. The date counts as missing while the link
// still shows kNoDate.
bool OnlineComplaintView::canCommit() {
    const char* missing = nullptr;
    if (_titleField->text().empty())
        missing = "投诉标题不能为空";
    else if (_objectField->text().empty())
        missing = "投诉对象不能为空";
    else if (_probField->text().empty())
        missing = "投诉问题不能为空";
    else if (_setTimeLabel->getLinkText() == kNoDate)
        missing = "请设置完成时间";
    else if (_phoneField->text().empty())
        missing = "联系电话不能为空";
    if (missing) ScreenSession::toast(missing);
    return missing == nullptr;
}

void OnlineComplaintView::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    // Its one other button: send.
    if (!alertView || alertView != _alert.get() || buttonIndex != alertView->firstOtherButtonIndex()) return;
    // The busy text goes up before the sending starts; cancelling the alert returns above and
    // leaves the form as it was.
    ScreenSession::startBusy(_submission->config().busyText);
    commitData();
}

void OnlineComplaintView::commitData() { _submission->commitData(); }

// Runs on each change the submission reports. It locks or frees the inputs, resizes the panel for
// the note, lays out the rows again and then scrolls, in that order, because scrolling needs the
// new content height.
void OnlineComplaintView::showState() {
    const bool locked = _submission->locked();
    if (locked) endEditing(true);
    FormLock::apply({_typeBox.get(), _titleField.get(), _objectField.get(), _probField.get(), _remarkField.get(),
                     _setTimeLabel.get(), _phoneField.get(), photoButton_.get()},
                    _pickerView.get(), locked);
    // The former height is saved before it is overwritten, since scrollBack compares the two once
    // the note is gone.
    const double was = noteHeight_;
    noteHeight_ = FormLock::showNote(*note_, _submission->note());
    ui::Rect panel = _bTotalPic->frame();
    // The panel holds the note whole, its last line inside the content.
    const double height = noteHeight_ > 0 ? note_->frame().maxY() + 8 : kContentHeight - kPhotosY;
    _bTotalPic->setFrame(ui::Rect(panel.x(), panel.y(), panel.width(), height));
    resetPickerView();
    if (noteHeight_ > 0)
        _scrollView->scrollRectToVisible(note_->convertRectToView(note_->bounds(), _scrollView.get()), false);
    else
        FormLock::scrollBack(*_scrollView, was, noteHeight_);
}

bool OnlineComplaintView::isCommitDataFinish() const { return _submission->isCommitDataFinish(); }

std::string OnlineComplaintView::getNowTime() { return os::DateFormat::formatNow(os::DateFormat::kDateTimeMinutes); }

// Built from the fields at the moment of the call, so "Time" is when the text was asked for, not
// when the form was opened. "Contact" carries the account, while the typed phone goes into
// "Telno".
std::string OnlineComplaintView::recordText() const {
    return RecordText::json({
        {"Problem", _probField->text()},
        {"Time", getNowTime()},
        {"Imagetime", ""},
        {"Type", _typeBox->getComboBoxSelectedItem()},
        {"Contact", ScreenSession::account()},
        {"Remarks", _remarkField->text()},
        {"ComplaintClass", _objectField->text()},
        {"ImageDescription", ""},
        {"Telno", _phoneField->text()},
        {"Title", _titleField->text()},
        {"FinishTime", _setTimeLabel->getLinkText() == kNoDate ? "" : _setTimeLabel->getLinkText()},
        {"ReceivingUnit", _recvUnitLabel->text()},
    });
}

// Serves both the 重置 button and the submission's done callback. The receiving unit and complainant
// are left alone, as they come from the user and not from typing.
void OnlineComplaintView::reset() {
    _typeBox->setComboBoxSelected(0);
    for (auto* f : {_titleField.get(), _objectField.get(), _probField.get(), _remarkField.get()}) f->setText("");
    _pickerView->removeAll();
    _submission->reset();
    _setTimeLabel->setLinkText(kNoDate);
    // The user record's number, not the login phone shown at first.
    _phoneField->setText(userField(&UserModel::Num));
}

// Keeps the panel directly under the photo area and the content ending at the panel's bottom. With
// no photo height that is 190 + 155 = 345; an area 100 high moves the panel to 290 and the content
// end to 445.
void OnlineComplaintView::resetPickerView() {
    ui::Rect area = _pickerView->frame();
    ui::Rect panel = _bTotalPic->frame();
    _bTotalPic->setFrame(ui::Rect(panel.x(), area.maxY(), panel.width(), panel.height()));
    _scrollView->setContentSize(ui::Size(frame().width(), _bTotalPic->frame().maxY()));
}

void OnlineComplaintView::linkClickAction(CCLabel*) {
    // A picker already on screen stays as it is, so a second tap does not add it again.
    if (_datePicker->superview()) return;
    ui::Rect f = _datePicker->frame();
    _datePicker->setFrame(ui::Rect(0, frame().height() - f.height(), f.width(), f.height()));
    // Added to the form and not to the scroll view, so it stays at the bottom edge while the
    // content scrolls.
    addSubview(_datePicker);
}

// Replacing the placeholder with a date is also what lets canCommit pass its date check.
void OnlineComplaintView::datePicker(ui::DatePicker* picker) {
    if (picker) _setTimeLabel->setLinkText(os::DateFormat::format(picker->date(), os::DateFormat::kDate));
}

void OnlineComplaintView::textFieldDidBeginEditing(ui::TextField* textField) {
    // Without a hosting controller there is no view to move, so the shift is skipped and editing
    // goes on.
    if (_controller && textField) shift_.began(_controller->view(), *textField);
}

void OnlineComplaintView::textFieldDidEndEditing(ui::TextField*) { shift_.ended(); }

// Giving up first responder ends the editing, which brings textFieldDidEndEditing and undoes the
// shift.
bool OnlineComplaintView::textFieldShouldReturn(ui::TextField* textField) {
    if (textField) textField->resignFirstResponder();
    return true;
}
