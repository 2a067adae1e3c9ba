#pragma once
#include <memory>
#include <string>

#include "os/RunLoop.h"
#include "ui/AlertViewDelegate.h"
#include "ui/TextViewDelegate.h"
#include "ui/View.h"

class CCButton;
class CCLabel;
class OfficeSubmission;
class PhotoArea;
namespace ui {
class AlertView;
class ScrollView;
class TextView;
class ViewController;
}  // namespace ui

// The check-in form: today's date and a running clock, the last known
// position, a description and up to three photos, sent as a record and
// then its photos ("Type" "10"). The clock first ticks 5 s after the form
// is made, then every second, for as long as the form exists; the position
// follows the location notification.
class AttendanceView : public ui::View, public ui::TextViewDelegate, public ui::AlertViewDelegate {
public:
    static constexpr int kPhotoTag = 1, kCommitTag = 2, kCancelTag = 3;
    static constexpr double kFirstTick = 5.0, kTick = 1.0;

    explicit AttendanceView(const ui::Rect& frame);
    ~AttendanceView() override;

    // The screen that presents the photo picker and is left on "取消".
    ui::ViewController* controller() const { return _controller; }
    void setController(ui::ViewController* controller);

    // The buttons by tag: 拍照, 提交, 取消.
    void clickAction(ui::View* sender);
    void updateTime();
    void notifyLocation();
    bool canCommitData();
    void commitData();
    void reset();
    void resetPickerView();
    // The record text of the form as it stands.
    std::string recordText() const;

    bool textViewShouldChangeTextInRange(ui::TextView* textView, ui::Range range,
                                         const std::string& replacement) override;
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;

    CCLabel* dateLabel() const { return _date.get(); }
    CCLabel* timeLabel() const { return _time.get(); }
    CCLabel* longitudeLabel() const { return _longitude.get(); }
    CCLabel* latitudeLabel() const { return _latitude.get(); }
    ui::TextView* textView() const { return _textView.get(); }
    PhotoArea* photoArea() const { return _imagePickerView.get(); }
    ui::View* buttonBar() const { return _fromImagePicker.get(); }
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    OfficeSubmission& submission() const { return *_submission; }
    // The clock's scheduled call (0 when none).
    os::RunLoop::TimerId clockTimer() const { return clock_; }

private:
    ui::ViewController* _controller = nullptr;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<CCLabel> _date, _time, _longitude, _latitude;
    std::shared_ptr<ui::TextView> _textView;
    std::shared_ptr<PhotoArea> _imagePickerView;
    std::shared_ptr<ui::View> _fromImagePicker;
    std::shared_ptr<ui::AlertView> _alert;
    std::shared_ptr<OfficeSubmission> _submission;
    std::shared_ptr<CCButton> photoButton_;
    std::shared_ptr<CCLabel> note_;  // the submission's state, under the buttons
    // Locks the form while what it sent is (or may be) on the server, and says so.
    void showState();
    // The clock's calls hold the form only through this token.
    std::shared_ptr<AttendanceView*> alive_;
    os::RunLoop::TimerId clock_ = 0;
};
