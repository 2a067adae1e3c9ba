// The timed test: the timer on the run loop's clock, paging of the questions,
// kept answers, the end of short and empty chapters, hand-in and restart.
#include "testsupport/Paths.h"
#include "training/ExamFixture.h"
#include "training/TrainExamScoreController.h"
#include "training/TrainExamTestController.h"
#include "ui/MarqueeLabel.h"

namespace trainingtest {
namespace {

using Exam = TrainExamTestController;

// Drives the test screen through its own buttons. Since time moves only as far as a case advances
// it, elapsed seconds can be checked exactly.
class TrainExamTestTest : public ExamTest {
protected:
    static std::string timer(Exam& test) { return t::textOf(test.timerLabel()); }
    // Hands the test in: the confirmation, then the score screen on top.
    TrainExamScoreController* handIn(Exam& test, const std::string& message) {
        press(test, Exam::HandIn);
        auto* alert = t::visibleAlert();
        EXPECT_NE(alert, nullptr);
        // A failed EXPECT does not stop the function, so it returns early instead of reading a
        // null alert. Callers check the result with ASSERT_NE.
        if (!alert) return nullptr;
        EXPECT_EQ(alert->message(), message);
        t::tapAlertButton("确定");
        // Lets the transition finish before the top screen is read. If something other than the
        // score screen is on top, the cast yields null.
        t::advance(0.5);
        return dynamic_cast<TrainExamScoreController*>(t::topViewController());
    }
};

TEST_F(TrainExamTestTest, TheTimerTicksAtOnceRunsWhileShownAndPausesUnderTheScore) {
    serve(bank(12));
    auto test = open<Exam>(choice("12"));
    EXPECT_EQ(timer(*test), "测试计时：00:01");  // the first tick comes with the screen
    // From here the clock stands half a second past a tick, so whole-second steps cannot land on a
    // tick and leave its outcome to rounding.
    t::advance(0.5);  // between two ticks from here on
    t::advance(58);
    EXPECT_EQ(timer(*test), "测试计时：00:59");
    t::advance(2);
    EXPECT_EQ(timer(*test), "测试计时：01:01");
    // The timer shows 61 seconds at this point, so this brings it to exactly 3600, where the hours
    // appear. Another 61 seconds then give 01:01:01.
    t::advance(3600 - 61);
    EXPECT_EQ(timer(*test), "测试计时：01:00:00");
    t::advance(61);
    EXPECT_EQ(timer(*test), "测试计时：01:01:01");

    choose(*test, 0);
    auto* score = handIn(*test, "您已经完成了1道题，尚有11道题未完成，确定要结束本次测试吗？");
    ASSERT_NE(score, nullptr);
    EXPECT_FALSE(test->isTimerRunning());
    // The time is read after the score screen has covered the test. It must not move during the 30
    // seconds that follow.
    const long covered = test->time();
    t::advance(30);
    EXPECT_EQ(test->time(), covered);

    // Back from the score: the same test, its answer kept, one immediate tick.
    t::tap(score->backButton());
    t::advance(0.5);
    ASSERT_EQ(t::topViewController(), test.get());
    // Only half a second has passed since the tap, so the added second is the tick that comes with
    // the screen and not one of the regular interval.
    EXPECT_EQ(test->time(), covered + 1);
    EXPECT_EQ(marked(*test), 0);
    t::advance(1);
    EXPECT_EQ(test->time(), covered + 2);

    // Gone: no timer left behind.
    nav->popViewController(false);
    t::pump();
    EXPECT_FALSE(test->isTimerRunning());
}

TEST_F(TrainExamTestTest, ARestartClearsTheAnswersAndTheTimeWithoutAsking) {
    serve(bank(12));
    auto test = open<Exam>(choice("12"));
    // Hand-in opens up with the first answer and closes again after a restart, when no answers are
    // left.
    EXPECT_FALSE(test->barButton(Exam::HandIn)->isEnabled());
    choose(*test, 1);
    EXPECT_TRUE(test->barButton(Exam::HandIn)->isEnabled());
    press(*test, Exam::Next);
    choose(*test, 2);
    t::advance(20);
    auto* score = handIn(*test, "您已经完成了2道题，尚有10道题未完成，确定要结束本次测试吗？");
    ASSERT_NE(score, nullptr);
    // Remembered so that the end of the case can show that a restart reuses the questions already
    // loaded instead of asking for them again.
    const std::size_t asked = server.requestCount();

    t::tap(t::findByText("重新开始答题"));
    t::advance(0.5);
    ASSERT_EQ(t::topViewController(), test.get());
    EXPECT_EQ(counter(*test), "1/12");
    EXPECT_EQ(questionText(*test), "2.3.1  题目1");
    EXPECT_EQ(markedCount(*test), 0);
    EXPECT_TRUE(test->mFinishDict().empty());
    EXPECT_FALSE(test->barButton(Exam::HandIn)->isEnabled());
    // The restart sets the time back to zero, and the immediate tick of the reappearing screen
    // makes it one second.
    EXPECT_EQ(timer(*test), "测试计时：00:01");
    EXPECT_EQ(server.requestCount(), asked);
}

TEST_F(TrainExamTestTest, PagesAreAskedOnceAndAnswersStayMarked) {
    serve(bank(12));
    auto test = open<Exam>(choice("12"));
    EXPECT_EQ(counter(*test), "1/12");
    EXPECT_EQ(questionText(*test), "2.3.1  题目1");
    EXPECT_EQ(t::textOf(test->chapterLabel()), "灭火器");
    EXPECT_EQ(test->radioGroup()->count(), 3u);
    choose(*test, 1);
    t::writeShot(*nav->view(), "training-exam-test", 2.0, testsupport::shotsDir());

    press(*test, Exam::Previous);
    EXPECT_EQ(t::toastText(), "已经是第一题了");
    // Nine presses lead to question 10, the last of the first page. They need no request; the
    // press after them fetches page 2.
    for (int i = 2; i <= 10; ++i) press(*test, Exam::Next);
    EXPECT_EQ(counter(*test), "10/12");
    EXPECT_EQ(server.requestCount(), 1u);
    press(*test, Exam::Next);
    EXPECT_EQ(counter(*test), "11/12");
    EXPECT_EQ(questionText(*test), "2.3.11  题目11");
    ASSERT_EQ(examPages().size(), 2u);
    // Both names are percent-encoded as UTF-8, one path segment each, followed by the page number,
    // which starts at 1.
    EXPECT_EQ(examPages()[1], "/port/train/exam/%E7%AC%AC%E4%BA%8C%E7%AB%A0/%E7%81%AD%E7%81%AB%E5%99%A8/2/");
    // Steps from question 11 back to 10 and forward again to 12. This crosses the page boundary
    // twice, and the request count below must still be 2.
    press(*test, Exam::Previous);
    press(*test, Exam::Next);
    press(*test, Exam::Next);
    EXPECT_EQ(counter(*test), "12/12");
    clearToast();
    press(*test, Exam::Next);
    EXPECT_EQ(t::toastText(), "已经是最后一题了");
    EXPECT_EQ(server.requestCount(), 2u);
    press(*test, Exam::Jump);
    EXPECT_EQ(counter(*test), "12/12");

    // Back to question 1: its answer is marked; another choice replaces it.
    for (int i = 0; i < 11; ++i) press(*test, Exam::Previous);
    EXPECT_EQ(counter(*test), "1/12");
    EXPECT_EQ(marked(*test), 1);
    choose(*test, 2);
    EXPECT_EQ(markedCount(*test), 1);
    // Answers are kept under the question number as text, with the chosen index as text too.
    // Choosing again overwrites the entry, so the size stays 1.
    EXPECT_EQ(test->mFinishDict()["1"].value("chooseAnswerID", ""), "2");
    EXPECT_EQ(test->mFinishDict().size(), 1u);
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(TrainExamTestTest, AShortChapterEndsAtItsLastQuestionWithAtMostOneRequest) {
    struct Case {
        const char* name;
        json count;
        int questions;
        int last;              // where the test stops
        const char* shown;     // the counter there
        std::size_t requests;  // pages asked in all
    };
    // Pages hold ten questions. With 12 questions the second page brings only two, and this short
    // page marks the end. With exactly 10 the first page is full and says nothing about the end,
    // so one more request is needed, which brings none.
    const std::vector<Case> cases = {
        {"count above the questions", "15", 12, 12, "12/15", 2},
        // A count that is not known shows as such, never as 0.
        {"count missing", nullptr, 12, 12, "12/?", 2},
        {"count zero", 0, 12, 12, "12/?", 2},
        {"count no number", "许多", 12, 12, "12/?", 2},
        {"count past any chapter", "1e39", 12, 12, "12/?", 2},
        {"count below zero", -5, 12, 12, "12/?", 2},
        {"count a list", json::array({12}), 12, 12, "12/?", 2},
        {"a full page and then none", "25", 10, 10, "10/25", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server outlives each case, so its request log is emptied to keep the expected
        // numbers per case.
        server.clearRequests();
        serve(bank(c.questions));
        auto test = open<Exam>(choice(c.count));
        for (int i = 1; i < c.last; ++i) press(*test, Exam::Next);
        clearToast();
        // Pressed twice at the end: in the case of ten questions the first press may still ask for
        // the empty page, but the second must not ask again.
        press(*test, Exam::Next);
        press(*test, Exam::Next);
        EXPECT_EQ(counter(*test), c.shown);
        EXPECT_EQ(questionText(*test), "2.3." + std::to_string(c.last) + "  题目" + std::to_string(c.last));
        EXPECT_EQ(t::toastText(), "已经是最后一题了");
        EXPECT_EQ(server.requestCount(), c.requests);
        EXPECT_FALSE(busy());
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(TrainExamTestTest, TheHandInNeverCountsQuestionsLeftBelowNone) {
    struct Case {
        const char* name;
        json count;
        int answered;
        const char* message;
    };
    // With an unknown count the sentence about questions left is dropped altogether. With a known
    // one it is the count less the answers, here 1 - 1 = 0.
    const std::vector<Case> cases = {
        {"count missing", nullptr, 2, "您已经完成了2道题，确定要结束本次测试吗？"},
        {"count past any chapter", "1e39", 1, "您已经完成了1道题，确定要结束本次测试吗？"},
        {"count below the answers", "1", 1, "您已经完成了1道题，尚有0道题未完成，确定要结束本次测试吗？"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        serve(bank(12));
        auto test = open<Exam>(choice(c.count));
        for (int i = 0; i < c.answered; ++i) {
            // Moves on before each answer but the first, so the answers belong to different
            // questions and do not replace one another.
            if (i) press(*test, Exam::Next);
            choose(*test, 0);
        }
        auto* score = handIn(*test, c.message);
        ASSERT_NE(score, nullptr);
        // Two screens have to go, first the score and then the test beneath it, before the next
        // case opens its own.
        nav->popViewController(false);
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(TrainExamTestTest, AnEmptyChapterIsAskedOnceAndSaysSo) {
    // An empty list is a successful reply. It settles that the chapter has no questions, so Next
    // must not ask again, unlike after a failed request.
    serve(json::array());
    auto test = open<Exam>(choice("12"));
    settle();
    EXPECT_EQ(t::toastText(), "暂无相关数据");
    EXPECT_EQ(counter(*test), "0/12");
    clearToast();
    press(*test, Exam::Next);
    EXPECT_EQ(t::toastText(), "已经是最后一题了");
    clearToast();
    press(*test, Exam::Previous);
    EXPECT_EQ(t::toastText(), "已经是第一题了");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(counter(*test), "0/12");
}

TEST_F(TrainExamTestTest, AFailedFirstPageIsAskedAgainByNext) {
    // The connection is dropped without a reply, so there is no message from the server to show
    // and the general network error appears instead.
    server.route("GET", "/port/train/exam/*", peers::Reply::drop());
    auto test = open<Exam>(choice("12"));
    settle();
    EXPECT_EQ(t::toastText(), "网络链接错误");
    EXPECT_EQ(counter(*test), "0/12");
    serve(bank(12));
    // The failed page was not taken for an empty chapter: Next sends a second request and then
    // shows question 1.
    press(*test, Exam::Next);
    ASSERT_TRUE(requestsArrive(2));
    waitFor([] { return !busy(); });
    EXPECT_EQ(counter(*test), "1/12");
    EXPECT_EQ(questionText(*test), "2.3.1  题目1");
}

TEST_F(TrainExamTestTest, SectionAndChapterNamesReachThePeerAsSingleSegments) {
    serve(bank(3));
    // A bare slash would split the name into two path segments, and "#" would begin a fragment.
    // They have to arrive as %2F and %23, and the space as %20.
    auto test = open<Exam>(choice("3", "A/B#1", "第3章 c"));
    ASSERT_EQ(examPages().size(), 1u);
    EXPECT_EQ(examPages()[0], "/port/train/exam/A%2FB%231/%E7%AC%AC3%E7%AB%A0%20c/1/");
    EXPECT_EQ(counter(*test), "1/3");
}

TEST_F(TrainExamTestTest, LeavingAsksFirst) {
    serve(bank(3));
    auto test = open<Exam>(choice("3"));
    t::tap(test->backButton());
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), "正在测试，是否需要退出？");
    // Cancelling must leave the test on top, and the next tap on the back button has to ask again.
    t::tapAlertButton("取消");
    t::advance(0.5);
    EXPECT_EQ(t::topViewController(), test.get());
    t::tap(test->backButton());
    t::tapAlertButton("确定");
    t::advance(0.5);
    EXPECT_NE(t::topViewController(), test.get());
    // The pointer held here keeps the test alive after it has left the stack, so a timer that was
    // not stopped on leaving would still show as running.
    EXPECT_FALSE(test->isTimerRunning());
}

}  // namespace
}  // namespace trainingtest
