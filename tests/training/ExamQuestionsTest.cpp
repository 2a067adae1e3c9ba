// The exam rules without screens: pages and keys of questions, the timer's
// text, the right option of Chinese answers, and the score of a test.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "training/ExamQuestions.h"

namespace {

using nlohmann::json;

// Calls the ExamQuestions functions on JSON records built in place and compares the results with
// tables of expected values; no test leaves state for another. The helper question() builds the
// records for the tests of options and scores. The comparison of a chosen option with the right
// answer is checked alone through isRight, then summed over a map of answered questions through
// score. Odd input is part of most tables, and the expected result is a plain value such as false,
// -1 or 0.
TEST(ExamQuestions, AQuestionsPageAndAPageRecordsKey) {
    // Questions count from 1, ten to a page: 10 still belongs to page 1 and 11 opens page 2. Zero
    // and negative indexes fall back to page 1.
    const std::vector<std::pair<int, int>> pages = {{0, 1}, {1, 1}, {10, 1}, {11, 2}, {20, 2}, {21, 3}, {-4, 1}};
    for (auto [index, page] : pages) EXPECT_EQ(ExamQuestions::pageOf(index), page) << index;
    EXPECT_EQ(ExamQuestions::keyOf(1, 0), "1");
    EXPECT_EQ(ExamQuestions::keyOf(1, 9), "10");
    EXPECT_EQ(ExamQuestions::keyOf(2, 0), "11");
    // Keys run on across pages as (page - 1) * 10 + row + 1, with the row counted from 0: page 3,
    // row 4 gives 20 + 5 = "25".
    EXPECT_EQ(ExamQuestions::keyOf(3, 4), "25");
}

TEST(ExamQuestions, TimerTextShowsMinutesAndSecondsThenHours) {
    // The hours part appears only from 3600 seconds on, so 3599 is still "59:59". A negative time
    // shows as zero.
    const std::vector<std::pair<long, const char*>> cases = {
        {0, "00:00"}, {1, "00:01"}, {59, "00:59"}, {61, "01:01"}, {600, "10:00"},
        {3599, "59:59"}, {3600, "01:00:00"}, {3661, "01:01:01"}, {36000, "10:00:00"}, {-3, "00:00"},
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(ExamQuestions::timerText(seconds), text) << seconds;
}

// A question with options, the chosen index ("chooseAnswerID" as the screen
// stores it, or as odd data brings it) and the right answer.
json question(const std::string& answer, const json& chosen, const std::string& correct, const json& score = "5") {
    json q = {{"Title", "题"}, {"Answer", answer}, {"CorrectAnswer", correct}, {"Score", score}};
    // Null stands for "not chosen" and leaves the key out altogether instead of storing a null
    // under it.
    if (!chosen.is_null()) q["chooseAnswerID"] = chosen;
    return q;
}

TEST(ExamQuestions, TheChosenOptionIsRightWhenItsFirstThreeCharactersAreTheAnswer) {
    struct Case {
        const char* name;
        std::string answer;
        json chosen;
        std::string correct;
        bool right;
    };
    // Characters are counted, not bytes: "A、干" is three characters but 1 + 3 + 3 = 7 bytes in
    // UTF-8. The match is exact in case and punctuation, and an option shorter than three
    // characters is compared whole. An index that is missing, out of range or no number makes the
    // answer wrong and raises no error.
    const std::vector<Case> cases = {
        {"Chinese option, first three characters", "A、干粉灭火器|B、二氧化碳灭火器", "0", "A、干", true},
        {"the other option", "A、干粉灭火器|B、二氧化碳灭火器", "1", "A、干", false},
        {"second option right", "A、干粉灭火器|B、二氧化碳灭火器", "1", "B、二", true},
        {"full-width against ASCII punctuation", "A，干粉灭火器|B、二氧化碳", "0", "A、干", false},
        {"ASCII dot against the ideographic comma", "A.干粉|B.二氧", "0", "A、干", false},
        {"letter case", "a、干粉灭火器|b、二氧化碳", "0", "A、干", false},
        {"option of two characters, compared whole", "A、|B、二氧化碳", "0", "A、", true},
        {"option of two characters, not the answer", "A、|B、二氧化碳", "0", "A、干", false},
        {"empty option", "|B、二氧化碳", "0", "", true},
        {"index past the options", "A、干粉|B、二氧化碳", "2", "A、干", false},
        {"index negative", "A、干粉|B、二氧化碳", "-1", "A、干", false},
        {"index not a number", "A、干粉|B、二氧化碳", "x", "A、干", false},
        {"index as a number", "A、干粉|B、二氧化碳", 1, "B、二", true},
        {"not chosen", "A、干粉|B、二氧化碳", nullptr, "A、干", false},
        {"ASCII options", "A. 110|B. 119", "1", "B. ", true},
    };
    for (const auto& c : cases) EXPECT_EQ(ExamQuestions::isRight(question(c.answer, c.chosen, c.correct)), c.right) << c.name;
}

TEST(ExamQuestions, TheRightOptionIsTheFirstThatMatchesOrNone) {
    EXPECT_EQ(ExamQuestions::rightOption(question("A、甲|B、乙|C、丙", nullptr, "B、乙")), 1);
    // The third option also begins with "B、乙", but the first match wins, so the result stays 1.
    EXPECT_EQ(ExamQuestions::rightOption(question("A、甲|B、乙|B、乙丙", nullptr, "B、乙")), 1);
    EXPECT_EQ(ExamQuestions::rightOption(question("A、甲|B、乙", nullptr, "D、丁")), -1);
    EXPECT_EQ(ExamQuestions::rightOption({{"Answer", "A、甲|B、乙"}}), -1);  // no "CorrectAnswer"
    // An "Answer" that is not text matches nothing and gives -1.
    EXPECT_EQ(ExamQuestions::rightOption({{"Answer", 7}, {"CorrectAnswer", "A、甲"}}), -1);
    // A trailing "|" yields a last, empty option.
    EXPECT_EQ(ExamQuestions::options(question("A、甲|B、乙|", nullptr, "")),
              (std::vector<std::string>{"A、甲", "B、乙", ""}));
}

TEST(ExamQuestions, TheScoreAddsThePointsOfTheRightAnswersAndKeepsTheWrongOnes) {
    // "1" and "4" are right and give 2.0 as text plus 3.0 as a number, 5 points. "7" chose the
    // other option and "12" an index past its two options; both count as answered and are kept as
    // wrong under their keys.
    json finished = {
        {"1", question("A、甲|B、乙", "0", "A、甲", "2.0")},
        {"4", question("A、甲|B、乙", "1", "B、乙", 3.0)},
        {"7", question("A、甲|B、乙", "0", "B、乙", "5")},
        {"12", question("A、甲|B、乙", "5", "A、甲", "5")},
    };
    auto score = ExamQuestions::score(finished);
    EXPECT_FLOAT_EQ(score.points, 5.0f);
    EXPECT_EQ(score.answered, 4);
    EXPECT_EQ(score.right(), 2);
    ASSERT_EQ(score.wrong.size(), 2u);
    EXPECT_TRUE(score.wrong.contains("7"));
    EXPECT_TRUE(score.wrong.contains("12"));

    // A right answer whose points are no number leaves the test without a score; odd input scores nothing.
    auto unscored = ExamQuestions::score({{"1", question("A、甲", "0", "A、甲", "五分")}});
    // The flag is what tells this result from a real score of zero, as the points are 0 in both
    // cases.
    EXPECT_FALSE(unscored.scorable);
    EXPECT_FLOAT_EQ(unscored.points, 0.0f);
    EXPECT_TRUE(score.scorable);
    EXPECT_EQ(ExamQuestions::score(json::array()).answered, 0);
}

TEST(ExamQuestions, CountsComeAsTextOrNumber) {
    // Fractions are cut off (12.7 gives 12) and blanks around a number are allowed, but "12abc" is
    // refused whole. 100000 is the largest count accepted; 100001 already gives 0. Zero therefore
    // means both "none" and "not known".
    const std::vector<std::pair<json, int>> cases = {
        {"12", 12}, {12, 12}, {"0", 0}, {"", 0}, {nullptr, 0}, {"abc", 0}, {-3, 0}, {12.7, 12}, {" 12 ", 12},
        // Past any chapter, or not a number throughout: not known.
        {"1e12", 0}, {"1e39", 0}, {1e300, 0}, {"100000", 100000}, {"100001", 0}, {"12abc", 0}, {json::array({12}), 0},
    };
    for (const auto& [value, count] : cases) EXPECT_EQ(ExamQuestions::count({{"count", value}}, "count"), count) << value;
    EXPECT_EQ(ExamQuestions::count(json::object(), "count"), 0);
}

}  // namespace
