/*
 * Scores a finished test when its view loads and offers three ways on from the result. viewDidLoad
 * runs ExamQuestions::score over mFinishDictory_ once and keeps the outcome in score_, which the
 * labels, the buttons and the wrong-only browser then read. Both dictionaries therefore have to be
 * set before the view loads. clickAction either pops this screen and posts a restart notification,
 * or pushes a question browser that receives mDict_.
 */
#include "training/TrainExamScoreController.h"

#include <cstdio>

#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "Model/ScreenSession.h"
#include "os/NotificationCenter.h"
#include "training/TrainExamScanController.h"
#include "training/TrainExamTestController.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

TrainExamScoreController::TrainExamScoreController() : ScreenFrameController(TabBar::Hide) {}

void TrainExamScoreController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("测试结果");
    score_ = ExamQuestions::score(mFinishDictory_);
    const double w = view()->bounds().width();

    char text[128];
    std::snprintf(text, sizeof text, "%.0f分", static_cast<double>(score_.points));
    if (!score_.scorable) {
        // A right answer's points could not be read: no figure rather than a wrong one.
        std::snprintf(text, sizeof text, "%s", kUnscorable);
        ScreenSession::toast(kUnscorableToast);
    }
    scoreLabel_ = std::make_shared<CCLabel>(ui::Rect(10, 10, w - 20, 170), 1);
    scoreLabel_->setFont(CCUITool::getDefaultFont(70));
    scoreLabel_->setTextAlignment(ui::TextAlignment::Center);
    scoreLabel_->setVerticalAlignment(CCLabel::Middle);
    scoreLabel_->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    scoreLabel_->layer().setBorderWidth(1);
    scoreLabel_->layer().setBorderColor(CCUITool::getDefaultBorderColor());
    scoreLabel_->setText(text);
    view()->addSubview(scoreLabel_);

    // y is the top of the next item, and the lambda moves it on by reference. The score box ends
    // at 180, so the lines start at 190, 218 and 246 and the first button at 274.
    double y = scoreLabel_->frame().maxY() + 10;
    auto line = [&](const std::string& content) {
        auto label = std::make_shared<CCLabel>(ui::Rect(10, y, w - 20, 18), 1);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setText(content);
        view()->addSubview(label);
        y = label->frame().maxY() + 10;
    };
    line(ExamQuestions::countsText(ExamQuestions::count(mDict_, "count"), score_.answered));
    std::snprintf(text, sizeof text, "正确数：%i", score_.right());
    line(text);
    std::snprintf(text, sizeof text, "答错数：%i", static_cast<int>(score_.wrong.size()));
    line(text);

    const std::pair<const char*, int> actions[] = {{"查看正确答案", AllAnswers}, {"重新开始答题", Restart},
                                                   {"只看答错的题", WrongOnly}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto b = std::make_shared<CCButton>(ui::Rect(20, y, w - 40, 37.5), CCButton::Orange, actions[i].first);
        b->setTag(actions[i].second);
        b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
        view()->addSubview(b);
        buttons_[i] = b;
        y = b->frame().maxY() + 10;
    }
    // Index 2 is the WrongOnly entry of actions, so the order of that table matters here. Without
    // wrong answers the browser would have nothing to list.
    buttons_[2]->setEnabled(!score_.wrong.empty());
}

// Gives null for an unknown tag, and for every tag until viewDidLoad has filled buttons_.
CCButton* TrainExamScoreController::button(int tag) const {
    for (const auto& b : buttons_)
        if (b && b->tag() == tag) return b.get();
    return nullptr;
}

void TrainExamScoreController::clickAction(ui::View* sender) {
    auto* nav = navigationController();
    const int tag = sender ? sender->tag() : Back;
    // A null sender counts as Back, and without a navigation controller every tag is left to the
    // base class too.
    if (!nav || tag == Back) {
        ScreenFrameController::clickAction(sender);
        return;
    }
    if (tag == Restart) {
        auto self = nav->popViewController(true);  // kept until the restart is told
        // The test screen begins observing this name when it first disappears, so it is already
        // listening when the restart is posted; its notify() clears the answers and the clock.
        os::NotificationCenter::defaultCenter().postNotification(TrainExamTestController::kNotification);
        return;
    }
    auto scan = std::make_shared<TrainExamScanController>();
    scan->setMDict(mDict_);
    // The presence of this dictionary selects the browser's mode: without it the browser obtains
    // the questions of mDict_ itself.
    if (tag == WrongOnly) scan->setMAllDict(score_.wrong);
    nav->pushViewController(scan, true);
}
