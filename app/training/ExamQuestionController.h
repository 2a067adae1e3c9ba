#pragma once
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/NetworkHelperDelegate.h"
#include "kit/ScreenFrameController.h"

class CCButton;
class CCLabel;
class CCRadioGroup;
class NetworkHelper;
namespace ui {
class ScrollView;
}

// What the exam test and the question browser share: the chapter choice
// they are opened with, the questions fetched ten to a page into a cache as
// they are needed, and the layout of one question (a top strip, the question
// box, the options and a bottom bar of buttons around a counter).
//
// A page that arrives without the question it was asked for is not asked
// again: the chapter ends at the last question that came (an empty chapter
// at none, "暂无相关数据"). The chapter also ends at its "count" when that is
// at least 1.
class ExamQuestionController : public ScreenFrameController, public NetworkHelperDelegate {
public:
    static constexpr char kTemplateKey[] = "url_firetrain_exam_test";
    static constexpr int kCounter = -1;  // the counter's place among the bar's buttons

    ~ExamQuestionController() override;

    const nlohmann::json& mDict() const { return mDict_; }
    void setMDict(nlohmann::json record) { mDict_ = std::move(record); }

    // Asks for the page that holds the current question.
    void obtain();
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;
    // Shows the current question.
    virtual void reset() = 0;

    // The address of a page of a chapter: the section and chapter names each one path segment.
    static std::string pageUrl(const std::string& sectionName, const std::string& chapterName, int page);

    int section() const { return section_; }
    int chapter() const { return chapter_; }
    const std::string& sectionName() const { return sectionName_; }
    const std::string& chapterName() const { return chapterName_; }
    int currentIndex() const { return currentIndex_; }
    int totalCount() const { return totalCount_; }
    const nlohmann::json& mAllDict() const { return mAllDict_; }
    // The last question of the chapter as known now (INT_MAX: not known yet).
    int endIndex() const;

    ui::ScrollView* scrollView() const { return scroll_.get(); }
    CCLabel* questionLabel() const { return question_.get(); }
    CCRadioGroup* radioGroup() const { return group_.get(); }
    CCLabel* counterLabel() const { return counter_.get(); }
    ui::View* questionBox() const { return questionBox_.get(); }
    ui::View* answerBox() const { return answerBox_.get(); }
    // A bottom-bar button by its tag (nullptr when there is none).
    CCButton* barButton(int tag) const;

protected:
    struct BarItem {
        std::string title;
        int style;  // CCButton style
        int tag;    // kCounter: the counter goes here
    };
    ExamQuestionController(std::string title, std::vector<BarItem> bar);

    // Reads the choice record and builds the screen.
    void viewDidLoad() override;
    // The two ends of the top strip, made by the screen (height 40).
    virtual std::shared_ptr<ui::View> stripLeft(double width) = 0;
    virtual std::shared_ptr<ui::View> stripRight(double width) = 0;
    // A bottom-bar button was tapped.
    virtual void click(ui::View* sender) = 0;

    void setCurrentIndex(int index) { currentIndex_ = index; }
    void setTotalCount(int count) { totalCount_ = count; }
    void setCounter(int number, int total);

    // In the all-questions flow: the current question from the cache, its
    // page asked for, or (its page came without it) the chapter's end.
    void showCurrent();
    // Shows a question: its number, text and options, `marked` marked (-1: none).
    virtual void present(int number, const nlohmann::json& question, int marked);
    // The option to mark when a question is shown (-1: none).
    virtual int markedOption(int number, const nlohmann::json& question) = 0;
    // "上一题" and "下一题" in the all-questions flow.
    void previous();
    void next();

private:
    void layoutBoxes();

    nlohmann::json mDict_ = nlohmann::json::object();
    int section_ = 0, chapter_ = 0;
    std::string sectionName_, chapterName_;
    int totalCount_ = 0;
    int currentIndex_ = 0;
    int shownIndex_ = 0;
    nlohmann::json mAllDict_ = nlohmann::json::object();
    std::set<int> arrivedPages_;
    int shortEnd_ = INT_MAX;  // the last question of a page that came short
    int askedPage_ = 0;
    bool loading_ = false;
    std::shared_ptr<NetworkHelper> _networkHelper;
    std::string title_;
    std::vector<BarItem> bar_;

    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::View> questionBox_, answerBox_;
    std::shared_ptr<CCLabel> question_, counter_;
    std::shared_ptr<CCRadioGroup> group_;
    std::vector<std::shared_ptr<CCButton>> buttons_;
};
