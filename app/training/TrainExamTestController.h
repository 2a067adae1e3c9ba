#pragma once
#include <memory>
#include <string>

#include "controls/CCRadioGroupDelegate.h"
#include "os/RunLoop.h"
#include "training/ExamQuestionController.h"
#include "ui/AlertViewDelegate.h"

class CCLabel;
namespace ui {
class MarqueeLabel;
}

// The timed self-test over one chapter: one question at a time, one chosen
// option per question, a count-up timer that runs while the screen is shown,
// and the hand-in that opens the score. "重新开始答题" on the score screen
// (the notification "TrainExamTestController") starts it again.
class TrainExamTestController : public ExamQuestionController,
                                public CCRadioGroupDelegate,
                                public ui::AlertViewDelegate {
public:
    static constexpr char kNotification[] = "TrainExamTestController";
    enum Tag { Previous = 1, Jump = 2, HandIn = 3, Next = 4 };
    enum AlertTag { HandInAlert = 1, LeaveAlert = 2 };

    TrainExamTestController();
    ~TrainExamTestController() override;

    void reset() override;
    void onCheckedChanged(CCRadioGroup* group, unsigned index) override;
    void clickAction(ui::View* sender) override;
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;
    void timerScheduleDone();
    void notify();

    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    const nlohmann::json& mFinishDict() const { return mFinishDict_; }
    long time() const { return time_; }
    bool isTimerRunning() const;
    CCLabel* timerLabel() const { return timer_.get(); }
    ui::MarqueeLabel* chapterLabel() const { return marquee_.get(); }

protected:
    std::shared_ptr<ui::View> stripLeft(double width) override;
    std::shared_ptr<ui::View> stripRight(double width) override;
    void click(ui::View* sender) override;
    int markedOption(int number, const nlohmann::json& question) override;
    void viewDidLoad() override;

private:
    void stopTimer();

    nlohmann::json mFinishDict_ = nlohmann::json::object();
    long time_ = 0;
    os::RunLoop::TimerId _timer = 0;
    bool observing_ = false;
    std::shared_ptr<ui::MarqueeLabel> marquee_;
    std::shared_ptr<CCLabel> timer_;
};
