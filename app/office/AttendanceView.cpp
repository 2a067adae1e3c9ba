/*
 * Lets the user write a check-in with time, place, description and photos, and sends it through an
 * OfficeSubmission. A clock and a location notification keep the labels current until the
 * submission is locked; from then on they keep what was sent. The submission calls back for the
 * record text, for state changes and when done, and showState turns its state into locked fields
 * and a note. The layout flows downwards: a change in the picture area moves the button bar and
 * resizes the scrolled content.
 */
#include "office/AttendanceView.h"

#include <cstdio>

#include "Common/CCToolUtils.h"
#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "Common/RecordText.h"
#include "Model/ScreenSession.h"
#include "office/AttendanceFields.h"
#include "office/FormLock.h"
#include "office/OfficeSubmission.h"
#include "kit/PhotoArea.h"
#include "os/DateFormat.h"
#include "os/NotificationCenter.h"
#include "os/UserDefaults.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"
#include "ui/ViewController.h"

namespace {
// "%f" writes six decimals, so a stored 116.4 becomes "116.400000", which is both shown and sent.
std::string position(const char* key) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", os::UserDefaults::standard().doubleForKey(key));
    return text;
}
}  // namespace

// alive_ holds a pointer to this view but does not own the view; timer callbacks keep a weak
// reference to it and so can tell when the view is gone.
AttendanceView::AttendanceView(const ui::Rect& frame) : ui::View(frame), alive_(std::make_shared<AttendanceView*>(this)) {
    double w = frame.width();
    setBackgroundColor(ui::Color::whiteColor());
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, frame.height()));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    addSubview(_scrollView);
    ui::View& content = *_scrollView;

    auto photo = std::make_shared<CCButton>(ui::Rect(w - 45, 2.5, 40, 25), CCButton::Orange, "拍照");
    photo->setTag(kPhotoTag);
    photo->addTarget(this, [this](ui::Control* c) { clickAction(c); }, ui::ControlEvent::TouchUpInside);
    content.addSubview(photo);
    photoButton_ = photo;
    AttendanceFields fields = AttendanceFields::build(content, w);
    _date = fields.date;
    _time = fields.time;
    _longitude = fields.longitude;
    _latitude = fields.latitude;
    _textView = fields.textView;
    _textView->setDelegate(this);
    // The fields end at 188, so the picture area starts at 193.
    double y = fields.bottom + 5;

    PhotoArea::Config photos;
    photos.timeFormat = os::DateFormat::kDate;
    // A "," in a description would split the server's photo lists: it goes up as "，".
    photos.separator = ",";
    photos.separatorStandIn = "，";
    _imagePickerView = std::make_shared<PhotoArea>(ui::Rect(0, y, w, 0), photos);
    // The area's height changes with its contents, and the bar and the content size have to
    // follow.
    _imagePickerView->resized = [this] { resetPickerView(); };
    content.addSubview(_imagePickerView);

    _fromImagePicker = std::make_shared<ui::View>(ui::Rect(0, y, w, 30));
    content.addSubview(_fromImagePicker);
    // Tags count up with the titles: 提交 gets kCommitTag and 取消 the next number, which kCancelTag
    // must equal for clickAction to tell them apart.
    int tag = kCommitTag;
    for (const char* title : {"提交", "取消"}) {
        // At a width of 320 the buttons start at 190 and 255, each 60 wide, leaving 5 between them
        // and 5 at the right edge.
        double x = tag == kCommitTag ? w - 130 : w - 65;
        auto b = std::make_shared<CCButton>(ui::Rect(x, 0, 60, 30), tag == kCommitTag ? CCButton::Blue : CCButton::Orange,
                                            title);
        b->setTag(tag++);
        b->addTarget(this, [this](ui::Control* c) { clickAction(c); }, ui::ControlEvent::TouchUpInside);
        _fromImagePicker->addSubview(b);
    }
    // The note sits at 35 inside the bar, 5 below the 30-high buttons; showState counts on that
    // offset.
    note_ = FormLock::makeNote(10, 35, w - 20);
    _fromImagePicker->addSubview(note_);

    // The callbacks hold this view's bare pointer, so the destructor cancels the submission.
    _submission = OfficeSubmission::create(OfficeSubmission::Config::attendance());
    _submission->recordText = [this] { return recordText(); };
    _submission->done = [this] { reset(); };
    _submission->setPhotoArea(_imagePickerView.get());
    _submission->changed = [this] { showState(); };
    // The bar was placed at the picture area's top; this moves it below the area and sets the
    // first content size.
    resetPickerView();

    _date->setText(CCToolUtils::formatDate(os::DateFormat::now(), os::DateFormat::kDate));
    _time->setText(CCToolUtils::formatDate(os::DateFormat::now(), os::DateFormat::kTime));
    notifyLocation();
    os::NotificationCenter::defaultCenter().addObserver(this, ScreenSession::kLocationChangedNotification,
                                                        [this](const os::Notification&) { notifyLocation(); });
    // The clock's calls reach the form only while it exists.
    std::weak_ptr<AttendanceView*> token = alive_;
    // The first tick fires once and replaces clock_ with the repeating timer's handle, so one
    // cancel in the destructor stops whichever is pending.
    clock_ = os::RunLoop::main().after(kFirstTick, [token] {
        auto form = token.lock();
        if (!form) return;
        (*form)->updateTime();
        (*form)->clock_ = os::RunLoop::main().every(kTick, [token] {
            if (auto f = token.lock()) (*f)->updateTime();
        });
    });
    // A check-in sent before whose answer was never read: shown as it went, locked.
    _submission->keep();
    if (_submission->locked()) {
        // The member names must match the keys that recordText writes, or a kept check-in would
        // not show what was sent.
        _textView->setText(_submission->keptMember("Description"));
        _date->setText(_submission->keptMember("Date"));
        _time->setText(_submission->keptMember("Time"));
        _latitude->setText(_submission->keptMember("fLatitude"));
        _longitude->setText(_submission->keptMember("fLongitude"));
    }
}

AttendanceView::~AttendanceView() {
    // Dropped first, so a clock callback can no longer reach the form while the rest is taken
    // down.
    alive_.reset();
    os::RunLoop::main().cancel(clock_);
    os::NotificationCenter::defaultCenter().removeObserver(this);
    _submission->cancel();
}

void AttendanceView::setController(ui::ViewController* controller) {
    _controller = controller;
    _imagePickerView->setController(controller);
}

void AttendanceView::updateTime() {
    // A check-in that went (or may have) keeps the time it went with.
    if (_submission->locked()) return;
    // One reading serves both labels, so date and time cannot fall on different sides of midnight.
    auto now = os::DateFormat::now();
    _date->setText(CCToolUtils::formatDate(now, os::DateFormat::kDate));
    _time->setText(CCToolUtils::formatDate(now, os::DateFormat::kTime));
}

void AttendanceView::notifyLocation() {
    // A check-in that went (or may have) keeps the place it went with.
    if (_submission && _submission->locked()) return;
    _longitude->setText(position("longitude"));
    _latitude->setText(position("latitude"));
}

void AttendanceView::clickAction(ui::View* sender) {
    if (!sender) return;
    // The keyboard goes before any button acts (and before the reply's toast).
    endEditing(true);
    switch (sender->tag()) {
        case kPhotoTag:
            _imagePickerView->choosePhoto();
            break;
        case kCommitTag:
            // A locked form sends what went, not what it shows: no checks.
            if (_submission->locked() || canCommitData()) commitData();
            break;
        case kCancelTag:
            // Kept in a member so that the alert lives on after this call and clickedButtonAtIndex
            // can recognise it as its own.
            _alert = std::make_shared<ui::AlertView>("温馨提示", "是否退出当前任务？", this, "取消",
                                                     std::vector<std::string>{"确定"});
            _alert->show();
            break;
        default:
            break;
    }
}

void AttendanceView::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    // Its one other button: leave.
    if (!alertView || alertView != _alert.get() || buttonIndex != alertView->firstOtherButtonIndex()) return;
    // pop captures the controller and not this view, since the submission may hold on to it while
    // its question is open.
    ui::ViewController* controller = _controller;
    auto pop = [controller] {
        if (controller && controller->navigationController()) controller->navigationController()->popViewController(true);
    };
    // A record unsettled, or photos that would be lost: asked about first.
    if (_submission->askBeforeLeaving(pop)) return;
    pop();
}

bool AttendanceView::canCommitData() {
    // The description is the one field checked; time, place and photos do not hold back a
    // check-in.
    if (!_textView->text().empty()) return true;
    ScreenSession::toast("请填写考勤描述");
    return false;
}

void AttendanceView::commitData() { _submission->commitData(); }

void AttendanceView::showState() {
    const bool locked = _submission->locked();
    if (locked) endEditing(true);
    // Only the description, the photo button and the picture area are locked. 提交 and 取消 stay
    // usable, so a locked record can be sent again or the form left.
    FormLock::apply({_textView.get(), photoButton_.get()}, _imagePickerView.get(), locked);
    // The old note height is read before showNote changes it, because scrollBack compares the two.
    const double was = note_->isHidden() ? 0 : note_->frame().height();
    double noteHeight = FormLock::showNote(*note_, _submission->note());
    ui::Rect bar = _fromImagePicker->frame();
    // The bar grows to hold the note: a note 20 high makes it 55, and without one it returns to
    // 30. The height is set before resetPickerView, which builds the content size from it.
    _fromImagePicker->setFrame(ui::Rect(bar.x(), bar.y(), bar.width(), noteHeight > 0 ? 35 + noteHeight : 30));
    resetPickerView();
    if (noteHeight > 0)
        _scrollView->scrollRectToVisible(note_->convertRectToView(note_->bounds(), _scrollView.get()), false);
    else
        FormLock::scrollBack(*_scrollView, was, noteHeight);
}

// The record is read from the labels, so what is sent is exactly what the form shows.
std::string AttendanceView::recordText() const {
    return RecordText::json({
        {"fLatitude", _latitude->text()},
        {"fLongitude", _longitude->text()},
        {"Description", _textView->text()},
        {"Date", _date->text()},
        {"Time", _time->text()},
        {"Username", ScreenSession::account()},
    });
}

// Runs when the submission is done. The time and place labels are not cleared; the clock and the
// location notification refresh them while the form is unlocked.
void AttendanceView::reset() {
    _textView->setText("");
    _imagePickerView->removeAll();
    _submission->reset();
}

void AttendanceView::resetPickerView() {
    ui::Rect area = _imagePickerView->frame();
    ui::Rect bar = _fromImagePicker->frame();
    // With a picture area ending at 193, a bar 30 high goes to 198 and ends at 228, which makes
    // the content 238 high.
    _fromImagePicker->setFrame(ui::Rect(bar.x(), area.maxY() + 5, bar.width(), bar.height()));
    _scrollView->setContentSize(ui::Size(frame().width(), _fromImagePicker->frame().maxY() + 10));
}

bool AttendanceView::textViewShouldChangeTextInRange(ui::TextView* textView, ui::Range, const std::string& replacement) {
    // The Return key closes the keyboard and adds no line break. Only a lone "\n" is caught, so
    // pasted text that contains line breaks goes in unchanged.
    if (replacement != "\n") return true;
    if (textView) textView->resignFirstResponder();
    return false;
}
