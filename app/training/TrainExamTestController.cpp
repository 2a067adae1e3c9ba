/*
 * Runs a self-test over one chapter and collects the answers in mFinishDict_ until they are handed
 * in. The base class obtains and pages the questions; a checked option passes through
 * onCheckedChanged into mFinishDict_, and markedOption reads it back. A one-second timer runs from
 * viewDidAppear to viewDidDisappear. From its first disappearance on, the screen also listens for
 * the restart notification, whose handler notify() puts index, clock and answers back to the
 * start.
 */
#include "training/TrainExamTestController.h"

#include <cstdio>

#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/CCRadioGroup.h"
#include "Model/ScreenSession.h"
#include "os/NotificationCenter.h"
#include "training/ExamQuestions.h"
#include "training/TrainExamScoreController.h"
#include "ui/AlertView.h"
#include "ui/MarqueeLabel.h"
#include "ui/NavigationController.h"

TrainExamTestController::TrainExamTestController()
    : ExamQuestionController("题目测试", {{"上一题", CCButton::Blue, Previous},
                                          {"跳转", CCButton::Orange, Jump},
                                          {"", 0, kCounter},
                                          {"交卷", CCButton::Orange, HandIn},
                                          {"下一题", CCButton::Blue, Next}}) {}

TrainExamTestController::~TrainExamTestController() {
    // The timer and notification callbacks both hold a bare this, so they have to be gone before
    // the object is.
    stopTimer();
    if (observing_) os::NotificationCenter::defaultCenter().removeObserver(this);
}

void TrainExamTestController::viewDidLoad() {
    ExamQuestionController::viewDidLoad();
    radioGroup()->setDelegate(this);
    // Nothing can be handed in until onCheckedChanged has stored a first answer.
    barButton(HandIn)->setEnabled(false);
    obtain();
}

std::shared_ptr<ui::View> TrainExamTestController::stripLeft(double width) {
    // The text ends at width - 155 and the timer label starts at width - 150, which leaves a gap
    // of 5 between them.
    marquee_ = std::make_shared<ui::MarqueeLabel>(ui::Rect(5, 0, width - 160, 40), 8.0, 10);
    marquee_->setNumberOfLines(1);
    marquee_->setTextAlignment(ui::TextAlignment::Left);
    marquee_->setTextColor(CCUITool::getDefaultTextColor());
    marquee_->setFont(CCUITool::getDefaultFont(14));
    marquee_->setText(chapterName());
    return marquee_;
}

std::shared_ptr<ui::View> TrainExamTestController::stripRight(double width) {
    timer_ = std::make_shared<CCLabel>(ui::Rect(width - 150, 0, 145, 40), 1);
    timer_->setTextAlignment(ui::TextAlignment::Right);
    timer_->setVerticalAlignment(CCLabel::Middle);
    timer_->setFont(CCUITool::getDefaultFont(14));
    timer_->setText("测试计时：" + ExamQuestions::timerText(0));
    return timer_;
}

void TrainExamTestController::reset() { showCurrent(); }

// Returns -1 for a question without a stored answer. The number has to match the currentIndex()
// under which onCheckedChanged filed the answer.
int TrainExamTestController::markedOption(int number, const nlohmann::json&) {
    auto it = mFinishDict_.find(std::to_string(number));
    return it == mFinishDict_.end() ? -1 : ExamQuestions::chosenOption(*it);
}

void TrainExamTestController::onCheckedChanged(CCRadioGroup*, unsigned index) {
    const std::string key = std::to_string(currentIndex());
    auto cached = mAllDict().find(key);
    // A check on a question that is not in the cache is dropped: no answer is stored and the
    // hand-in button stays as it was.
    if (cached == mAllDict().end()) return;
    barButton(HandIn)->setEnabled(true);
    // The first answer copies the whole question, so the score screen gets question and choice
    // together. A later change updates that copy, which keeps one entry per question and makes
    // size() the number answered.
    nlohmann::json answer = mFinishDict_.contains(key) ? mFinishDict_[key] : *cached;
    // Choosing index 2 on question 5 leaves "2" under "chooseAnswerID" in the entry "5".
    answer["chooseAnswerID"] = std::to_string(index);
    mFinishDict_[key] = std::move(answer);
}

void TrainExamTestController::click(ui::View* sender) {
    switch (sender ? sender->tag() : 0) {
        case Previous:
            previous();
            break;
        case HandIn: {
            const std::string message = ExamQuestions::handInText(static_cast<int>(mFinishDict_.size()), totalCount());
            auto alert = std::make_shared<ui::AlertView>("温馨提示", message, this, "取消", std::vector<std::string>{"确定"});
            // Both alerts report to clickedButtonAtIndex, which tells them apart by this tag.
            alert->setTag(HandInAlert);
            alert->show();
            break;
        }
        case Next:
            next();
            break;
        default:  // "跳转" does nothing
            break;
    }
}

// Only asks the question; the screen is popped in clickedButtonAtIndex once LeaveAlert is
// confirmed.
void TrainExamTestController::clickAction(ui::View*) {
    auto alert = std::make_shared<ui::AlertView>("温馨提示", "正在测试，是否需要退出？", this, "取消",
                                                 std::vector<std::string>{"确定"});
    alert->setTag(LeaveAlert);
    alert->show();
}

void TrainExamTestController::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    // Index 1 is "确定"; any other button lets the test go on unchanged.
    if (buttonIndex != 1 || !alertView) return;
    auto* nav = navigationController();
    if (!nav) return;
    if (alertView->tag() == HandInAlert) {
        auto score = std::make_shared<TrainExamScoreController>();
        score->setMDict(mDict());
        score->setMFinishDictory(mFinishDict_);
        nav->pushViewController(score, true);
    } else if (alertView->tag() == LeaveAlert) {
        nav->popViewController(true);
    }
}

void TrainExamTestController::viewDidAppear(bool animated) {
    ExamQuestionController::viewDidAppear(animated);
    // Cancels a timer that may still be running, since two at once would count every second twice.
    stopTimer();
    _timer = os::RunLoop::main().every(1.0, [this] { timerScheduleDone(); });
    // Counts once without waiting for the first interval, so the label moves from 0 to 1 as the
    // screen appears.
    timerScheduleDone();
}

void TrainExamTestController::viewDidDisappear(bool animated) {
    ExamQuestionController::viewDidDisappear(animated);
    stopTimer();
    // The view can disappear many times, but the observer is added once and stays until the
    // destructor removes it.
    if (!observing_) {
        observing_ = true;
        os::NotificationCenter::defaultCenter().addObserver(this, kNotification,
                                                            [this](const os::Notification&) { notify(); });
    }
}

bool TrainExamTestController::isTimerRunning() const {
    return _timer != 0 && os::RunLoop::main().isScheduled(_timer);
}

void TrainExamTestController::stopTimer() {
    if (_timer) os::RunLoop::main().cancel(_timer);
    // 0 stands for no timer, which makes a repeated stop harmless and isTimerRunning() false.
    _timer = 0;
}

void TrainExamTestController::timerScheduleDone() {
    ++time_;
    timer_->setText("测试计时：" + ExamQuestions::timerText(time_));
}

void TrainExamTestController::notify() {
    // Question numbers start at 1 here.
    setCurrentIndex(1);
    time_ = 0;
    timer_->setText("测试计时：" + ExamQuestions::timerText(time_));
    // Emptied before reset() shows the first question, so that markedOption finds no old choice.
    // The questions already obtained are left alone.
    mFinishDict_ = nlohmann::json::object();
    barButton(HandIn)->setEnabled(false);
    reset();
}
