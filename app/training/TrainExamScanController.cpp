/*
 * Shows exam questions one at a time with the right option marked and its text written in the
 * strip. Two modes share the screen. With no dictionary set, paging is left to the base class
 * through obtain(), previous(), next() and showCurrent(). With one set before the view loads,
 * viewDidLoad turns its keys into a sorted list and this class pages through that list itself. In
 * that mode currentIndex() is a zero-based position in errorIndexArray_, not a question number,
 * which is why reset() and click() test isJustScanError_ first.
 */
#include "training/TrainExamScanController.h"

#include <algorithm>
#include <cstdlib>

#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/CCRadioGroup.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "training/ExamQuestions.h"

TrainExamScanController::TrainExamScanController()
    : ExamQuestionController("题目浏览", {{"上一题", CCButton::Blue, Previous},
                                          {"跳转", CCButton::Orange, Jump},
                                          {"", 0, kCounter},
                                          {"下一题", CCButton::Blue, Next}}) {}

void TrainExamScanController::viewDidLoad() {
    ExamQuestionController::viewDidLoad();
    radioGroup()->setUserInteractionEnabled(false);  // the marked option is the answer, not a choice
    if (!wrong_) {
        obtain();
        return;
    }
    isJustScanError_ = true;
    if (wrong_->is_object())
        for (const auto& [key, question] : wrong_->items())
            if (question.is_object()) errorIndexArray_.push_back(key);
    // Keys are text, so they are compared as numbers: "2" comes before "10", where plain string
    // order would put "10" first.
    std::stable_sort(errorIndexArray_.begin(), errorIndexArray_.end(), [](const std::string& a, const std::string& b) {
        return std::strtoll(a.c_str(), nullptr, 10) < std::strtoll(b.c_str(), nullptr, 10);
    });
    setTotalCount(static_cast<int>(errorIndexArray_.size()));
    setCurrentIndex(0);
    reset();
}

std::shared_ptr<ui::View> TrainExamScanController::stripLeft(double) {
    auto caption = std::make_shared<CCLabel>(ui::Rect(5, 0, 70, 40), 1);
    caption->setFont(CCUITool::getDefaultFont(14));
    caption->setText("题目浏览");
    return caption;
}

std::shared_ptr<ui::View> TrainExamScanController::stripRight(double width) {
    // Clear of the strip's rounded right edge; a long answer wraps to a second line.
    answer_ = std::make_shared<CCLabel>(ui::Rect(75, 0, width - 87, 40), 1);
    answer_->setTextAlignment(ui::TextAlignment::Right);
    answer_->setVerticalAlignment(CCLabel::Middle);
    answer_->setFont(CCUITool::getDefaultFont(14));
    return answer_;
}

// Fills answer_ as well as returning the index, so stripRight() must have created the label before
// a question is presented.
int TrainExamScanController::markedOption(int, const nlohmann::json& question) {
    // "CorrectAnswer" holds only the first characters of the right option
    // ("B、二"): the whole option is shown where one matches, so the answer
    // does not read as a cut text.
    const int right = ExamQuestions::rightOption(question);
    const auto options = ExamQuestions::options(question);
    const std::string answer = right >= 0 && right < static_cast<int>(options.size())
                                   ? options[static_cast<std::size_t>(right)]
                                   : ServerReply::text(question, "CorrectAnswer");
    answer_->setText("正确答案为：" + answer);
    return right;
}

void TrainExamScanController::reset() {
    if (!isJustScanError_) {
        showCurrent();
        return;
    }
    // A negative index is raised to 0 before the cast, which would otherwise make it a huge
    // position.
    const auto position = static_cast<std::size_t>(std::max(0, currentIndex()));
    // With an empty list position 0 is already past the end: the counter shows 0 and no question
    // is presented.
    if (position >= errorIndexArray_.size()) {
        setCounter(0, totalCount());
        return;
    }
    const std::string& key = errorIndexArray_[position];
    const nlohmann::json& question = (*wrong_)[key];
    const int number = static_cast<int>(std::strtol(key.c_str(), nullptr, 10));
    // The counter shows the place in the list, not the question number: with keys "3", "7" and
    // "12", position 1 counts as 2 of 3 while question 7 is presented.
    setCounter(static_cast<int>(position) + 1, totalCount());
    present(number, question, markedOption(number, question));
}

void TrainExamScanController::click(ui::View* sender) {
    const int tag = sender ? sender->tag() : 0;
    if (!isJustScanError_) {
        if (tag == Previous) previous();
        if (tag == Next) next();
        return;
    }
    if (tag == Previous) {
        if (currentIndex() <= 0) {
            ScreenSession::toast("已经是第一题了");
        } else {
            setCurrentIndex(currentIndex() - 1);
            reset();
        }
    } else if (tag == Next) {
        // With three questions the last position is 2, and 2 + 1 >= 3 stops there with a toast.
        if (currentIndex() + 1 >= totalCount()) {
            ScreenSession::toast("已经是最后一题了");
        } else {
            setCurrentIndex(currentIndex() + 1);
            reset();
        }
    }
}
