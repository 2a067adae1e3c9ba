#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/ScreenFrameController.h"
#include "training/ExamQuestions.h"

class CCButton;
class CCLabel;

// The score of a handed-in test, worked out here when the view is built:
// the points, how many were asked, answered, right and wrong; from here
// all questions or only the wrong ones are browsed, or the test restarts.
class TrainExamScoreController : public ScreenFrameController {
public:
    enum Tag { Back = 0, AllAnswers = 2, Restart = 3, WrongOnly = 4 };
    // What the score box and a toast say when the answers cannot be scored.
    static constexpr char kUnscorable[] = "无法计分";
    static constexpr char kUnscorableToast[] = "试题分值有误，无法计分";

    TrainExamScoreController();

    const nlohmann::json& mDict() const { return mDict_; }
    void setMDict(nlohmann::json record) { mDict_ = std::move(record); }
    const nlohmann::json& mFinishDictory() const { return mFinishDictory_; }
    void setMFinishDictory(nlohmann::json answers) { mFinishDictory_ = std::move(answers); }

    void viewDidLoad() override;
    void clickAction(ui::View* sender) override;

    const ExamQuestions::Score& score() const { return score_; }
    const nlohmann::json& mErrorDict() const { return score_.wrong; }
    CCLabel* scoreLabel() const { return scoreLabel_.get(); }
    CCButton* button(int tag) const;

private:
    nlohmann::json mDict_ = nlohmann::json::object();
    nlohmann::json mFinishDictory_ = nlohmann::json::object();
    ExamQuestions::Score score_;
    std::shared_ptr<CCLabel> scoreLabel_;
    std::shared_ptr<CCButton> buttons_[3];
};
