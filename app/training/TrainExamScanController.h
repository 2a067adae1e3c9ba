#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "training/ExamQuestionController.h"

class CCLabel;

// The question browser: the questions of a chapter one at a time with their
// right answers marked and no timer. Without mAllDict it fetches every
// question page by page as the test does; with mAllDict (the wrong answers
// of a test, keyed by question number) it shows only those, in number order.
class TrainExamScanController : public ExamQuestionController {
public:
    enum Tag { Previous = 1, Jump = 2, Next = 3 };

    TrainExamScanController();

    void setMAllDict(nlohmann::json wrong) { wrong_ = std::move(wrong); }
    void reset() override;

    bool isJustScanError() const { return isJustScanError_; }
    const std::vector<std::string>& errorIndexArray() const { return errorIndexArray_; }
    CCLabel* answerLabel() const { return answer_.get(); }

protected:
    void viewDidLoad() override;
    std::shared_ptr<ui::View> stripLeft(double width) override;
    std::shared_ptr<ui::View> stripRight(double width) override;
    void click(ui::View* sender) override;
    int markedOption(int number, const nlohmann::json& question) override;

private:
    std::optional<nlohmann::json> wrong_;
    bool isJustScanError_ = false;
    std::vector<std::string> errorIndexArray_;
    std::shared_ptr<CCLabel> answer_;
};
