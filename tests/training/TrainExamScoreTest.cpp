// The score of a handed-in test and the question browser: all questions
// fetched with their answers, or only the wrong ones of a test.
#include "testsupport/Paths.h"
#include "ui/TextLayout.h"
#include "training/ExamFixture.h"
#include "training/TrainExamScanController.h"
#include "training/TrainExamScoreController.h"

namespace trainingtest {
namespace {

using Scan = TrainExamScanController;
using Score = TrainExamScoreController;

// An answered question: options "A、甲|B、乙|C、丙", the chosen index and the right answer.
json answered(int chosen, const std::string& correct = "A、甲", const json& points = "5", const std::string& title = "题") {
    // The chosen index is stored as text, and the default right answer "A、甲" is a shortened form
    // of option 0, "A、甲选项". So answered(0) is a right answer, while answered(1) and answered(2)
    // are wrong ones.
    return {{"Title", title},
            {"Answer", "A、甲选项|B、乙选项|C、丙选项"},
            {"CorrectAnswer", correct},
            {"Score", points},
            {"chooseAnswerID", std::to_string(chosen)}};
}

// Puts the score screen or the question browser up directly with hand-made records, so no test has
// to be taken first. The records are keyed by question number as text.
class TrainExamScoreTest : public ExamTest {
protected:
    // The count and the records are set before the screen is shown, so they are in place when it
    // first draws.
    std::shared_ptr<Score> score(const json& count, const json& finished) {
        auto screen = std::make_shared<Score>();
        screen->setMDict(choice(count));
        screen->setMFinishDictory(finished);
        show(screen);
        return screen;
    }
    // The chapter count of 20 differs on purpose from the number of records handed over: the
    // counter in this mode must follow the records.
    std::shared_ptr<Scan> wrongOnly(const json& wrong) {
        auto screen = std::make_shared<Scan>();
        screen->setMDict(choice("20"));
        screen->setMAllDict(wrong);
        show(screen);
        return screen;
    }
    static std::string answerText(Scan& scan) { return t::textOf(scan.answerLabel()); }
};

TEST_F(TrainExamScoreTest, TheScoreCountsTheAnswersAndAddsThePointsOfTheRightOnes) {
    struct Case {
        const char* name;
        json count;
        json finished;
        const char* points;
        const char* counts;
        const char* right;
        const char* wrong;
        bool wrongOnly;
    };
    // Points add up over the right answers: 2.0 + 3.0 + 0 gives 5, whether a value comes as text
    // or as a number. A sum of 2.5 is shown as 2. A count that is missing or too large shows as
    // "?", and the score still stands. The last field expects the button for wrong answers to be
    // enabled exactly when at least one answer is wrong.
    const std::vector<Case> cases = {
        {"3 of 5 right",
         "20",
         {{"1", answered(0, "A、甲", "2.0")},
          {"2", answered(0, "A、甲", 3.0)},
          {"5", answered(0, "A、甲", "0")},
          {"9", answered(1)},
          {"14", answered(2)}},
         "5分", "共20题，已答5题", "正确数：3", "答错数：2", true},
        {"a fraction", 12, {{"1", answered(0, "A、甲", "2.5")}}, "2分", "共12题，已答1题", "正确数：1", "答错数：0", false},
        {"nothing answered", "12", json::object(), "0分", "共12题，已答0题", "正确数：0", "答错数：0", false},
        {"no count", nullptr, {{"3", answered(1)}}, "0分", "共?题，已答1题", "正确数：0", "答错数：1", true},
        {"a count past any chapter", "1e39", {{"3", answered(0)}}, "5分", "共?题，已答1题", "正确数：1", "答错数：0", false},
        {"points of a wrong answer are not read", "12", {{"3", answered(1, "A、甲", "1e39")}}, "0分", "共12题，已答1题",
         "正确数：0", "答错数：1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = score(c.count, c.finished);
        EXPECT_EQ(t::textOf(screen->scoreLabel()), c.points);
        for (const char* text : {c.counts, c.right, c.wrong}) EXPECT_NE(t::findByText(text), nullptr) << text;
        EXPECT_EQ(screen->button(Score::WrongOnly)->isEnabled(), c.wrongOnly);
        if (std::string(c.name) == "3 of 5 right") t::writeShot(*nav->view(), "training-exam-score", 2.0, testsupport::shotsDir());
        // The screen is popped without animation and the loop pumped, so the next case does not
        // search its texts among the labels of this one.
        nav->popViewController(false);
        t::pump();
    }
    // The score comes from the records alone, so none of the cases may have reached the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TrainExamScoreTest, AnswersWhosePointsCannotBeReadGiveNoScoreButAClearMessage) {
    // 1e39 is beyond the range of a float, which ends near 3.4e38. 1e6 would fit one but is
    // refused as well, and "5分" must not be read as 5 by its leading digit.
    const std::vector<std::pair<const char*, json>> cases = {
        {"past single precision", "1e39"},
        {"past any question", 1e6},
        {"below zero", "-5"},
        {"no number", "五分"},
        {"a number and more", "5分"},
        {"a list", json::array({5})},
        {"missing", nullptr},
    };
    for (const auto& [name, points] : cases) {
        SCOPED_TRACE(name);
        // Each case expects the same toast, so one left over from the case before would hide a
        // missing message.
        clearToast();
        json wrongPoints = answered(0, "A、甲", points);
        // The null in the table stands for an absent field. The key is erased because answered()
        // would otherwise store it with a null value.
        if (points.is_null()) wrongPoints.erase("Score");
        // Question 1 has readable points, yet the expected result is no score rather than a
        // partial sum of 2: one unreadable right answer is enough. Question 2 still counts as
        // right, which gives 2 right and 1 wrong.
        auto screen = score("12", {{"1", answered(0, "A、甲", "2")}, {"2", wrongPoints}, {"3", answered(1)}});
        EXPECT_FALSE(screen->score().scorable);
        EXPECT_EQ(t::textOf(screen->scoreLabel()), Score::kUnscorable);
        EXPECT_EQ(t::toastText(), Score::kUnscorableToast);
        // The counts still stand.
        for (const char* text : {"共12题，已答3题", "正确数：2", "答错数：1"}) EXPECT_NE(t::findByText(text), nullptr) << text;
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(TrainExamScoreTest, TheButtonsBrowseAllQuestionsOrOnlyTheWrongOnes) {
    serve(bank(12));
    // Question 3 is right, 7 and 12 are wrong. The browser of wrong answers must therefore start
    // at question 7 and count 1/2.
    auto screen = score("12", {{"3", answered(0)}, {"7", answered(2)}, {"12", answered(1)}});
    t::tap(t::findByText("只看答错的题"));
    t::advance(0.5);
    auto* wrong = dynamic_cast<Scan*>(t::topViewController());
    ASSERT_NE(wrong, nullptr);
    EXPECT_TRUE(wrong->isJustScanError());
    EXPECT_EQ(counter(*wrong), "1/2");
    EXPECT_EQ(questionText(*wrong), "2.3.7  题");
    // The records carry title, options and right answer, so browsing the wrong ones needs no
    // request.
    EXPECT_EQ(server.requestCount(), 0u);
    // Going back uncovers the score screen again, whose second button is tapped next.
    t::tap(wrong->backButton());
    t::advance(0.5);

    t::tap(t::findByText("查看正确答案"));
    t::advance(0.5);
    auto* all = dynamic_cast<Scan*>(t::topViewController());
    ASSERT_NE(all, nullptr);
    // Unlike the wrong answers, the full list is fetched. The checks below have to wait until the
    // request has arrived and its reply has been handled.
    ASSERT_TRUE(requestsArrive(1));
    waitFor([] { return !busy(); });
    EXPECT_FALSE(all->isJustScanError());
    EXPECT_EQ(counter(*all), "1/12");
    EXPECT_EQ(questionText(*all), "2.3.1  题目1");
    // Question 1 has no record in this score, so the mark cannot come from a chosen answer; it
    // shows the right option.
    EXPECT_EQ(marked(*all), 0);
}

TEST_F(TrainExamScoreTest, WrongAnswersShowInNumberOrderWithTheRightOptionMarked) {
    // Sorted as text, the keys would come as 12, 3, 7. The steps below expect 3, 7, 12, so the
    // browser has to order them by their numeric value.
    json wrong = {{"12", answered(1, "C、丙", "5", "十二")}, {"3", answered(2, "A、甲", "5", "三")},
                  {"7", answered(0, "D、丁", "5", "七")}};
    auto scan = wrongOnly(wrong);
    struct Step {
        const char* counter;
        const char* question;
        int marked;
        const char* answer;
    };
    // The mark follows the right answer, not the choice: question 3 was answered with index 2 but
    // shows 0 marked. When no option begins with the recorded answer, nothing is marked (-1) and
    // the recorded text is shown as it is.
    const std::vector<Step> steps = {
        // The right option whole, not the first characters the record names it by.
        {"1/3", "2.3.3  三", 0, "正确答案为：A、甲选项"},
        {"2/3", "2.3.7  七", -1, "正确答案为：D、丁"},  // no option begins with it
        {"3/3", "2.3.12  十二", 2, "正确答案为：C、丙选项"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].counter);
        // The first step is already on screen after opening, so Next is pressed from the second
        // one on.
        if (i > 0) press(*scan, Scan::Next);
        EXPECT_EQ(counter(*scan), steps[i].counter);
        EXPECT_EQ(questionText(*scan), steps[i].question);
        EXPECT_EQ(marked(*scan), steps[i].marked);
        EXPECT_EQ(answerText(*scan), steps[i].answer);
    }
    t::writeShot(*nav->view(), "training-exam-wrong", 2.0, testsupport::shotsDir());
    // A long right option wraps inside the strip, whole.
    CCLabel& label = *scan->answerLabel();
    label.setText("正确答案为：B、用湿毛巾捂住口鼻低姿前进");
    // The text is measured at the label's own width, so the height is what the wrapped lines need
    // and can be compared with the frame.
    ui::Size whole = ui::TextLayout::measure(label.text(), label.font(), label.frame().width(), 0);
    EXPECT_LE(whole.height, label.frame().height());
    EXPECT_LE(label.frame().maxX(), scan->view()->bounds().width() - 10);
    press(*scan, Scan::Next);
    EXPECT_EQ(t::toastText(), "已经是最后一题了");
    EXPECT_EQ(counter(*scan), "3/3");

    // A tap on an option changes nothing.
    t::tap(scan->radioGroup()->getCheckedRadioButton(0));
    // Option 0 was tapped while 2 is the marked one. Both checks are needed: the mark has not
    // moved, and no second one has appeared.
    EXPECT_EQ(marked(*scan), 2);
    EXPECT_EQ(markedCount(*scan), 1);

    press(*scan, Scan::Previous);
    press(*scan, Scan::Previous);
    // The two presses before went from 3/3 to 1/3. The toast still present is from the far end of
    // the list, so it is cleared before the press that must raise the other one.
    clearToast();
    press(*scan, Scan::Previous);
    EXPECT_EQ(t::toastText(), "已经是第一题了");
    EXPECT_EQ(counter(*scan), "1/3");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TrainExamScoreTest, BrowsingAllQuestionsPagesAsTheTestAndStopsAtTheEnd) {
    serve(bank(12));
    // The count claims 15 while the server holds 12 questions, so the end has to be found from the
    // pages and not from the count.
    auto scan = open<Scan>(choice("15"));
    EXPECT_EQ(counter(*scan), "1/15");
    EXPECT_EQ(answerText(*scan), "正确答案为：A、甲选项");
    EXPECT_EQ(marked(*scan), 0);
    // Thirteen presses: eleven lead from question 1 to 12, the last two run against the end. Those
    // two must not cause a third request.
    for (int i = 2; i <= 14; ++i) press(*scan, Scan::Next);
    EXPECT_EQ(counter(*scan), "12/15");
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(t::toastText(), "已经是最后一题了");
    press(*scan, Scan::Jump);
    EXPECT_EQ(counter(*scan), "12/15");
}

TEST_F(TrainExamScoreTest, ABrowserWhoseFirstPageFailedAsksAgain) {
    // The request itself succeeds here, but the return code reports a failure. The message from
    // the reply is what the user gets to see.
    server.route("GET", "/port/train/exam/*", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "题库维护中"}}));
    auto scan = open<Scan>(choice("12"));
    settle();
    EXPECT_EQ(t::toastText(), "题库维护中");
    EXPECT_EQ(counter(*scan), "0/12");
    clearToast();
    // With no question loaded, Previous still answers with its usual message and leaves the retry
    // to Next.
    press(*scan, Scan::Previous);
    EXPECT_EQ(t::toastText(), "已经是第一题了");
    serve(bank(12));
    // Next asks for the first page again and lands on question 1, not 2, because the position was
    // still 0.
    press(*scan, Scan::Next);
    ASSERT_TRUE(requestsArrive(2));
    waitFor([] { return !busy(); });
    EXPECT_EQ(counter(*scan), "1/12");
}

}  // namespace
}  // namespace trainingtest
