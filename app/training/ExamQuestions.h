#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The rules of the exam screens, without screens: which page holds a
// question, the key of a page's record, the elapsed-time text, the right
// option and the score of a handed-in test. Question records come from the
// server: nothing here trusts their types or lengths.
class ExamQuestions {
public:
    static constexpr int kPageSize = 10;

    // The page that holds question `index` (1 while no question is shown).
    static int pageOf(int index);
    // The question number of the i-th record (from 0) of a page, as text.
    static std::string keyOf(int page, std::size_t i);
    // The elapsed time: "MM:SS" below an hour, "HH:MM:SS" from then on.
    static std::string timerText(long seconds);

    // A record's "Answer" split at "|", in display order.
    static std::vector<std::string> options(const nlohmann::json& question);
    // Whether an option is the answer "CorrectAnswer" names: its first three
    // characters (code points) equal it; an option shorter than that is
    // compared whole.
    static bool matches(const std::string& option, const std::string& correctAnswer);
    // The first option that matches the record's "CorrectAnswer" (-1: none).
    static int rightOption(const nlohmann::json& question);
    // The chosen option's index ("chooseAnswerID"; -1 when none can be read).
    static int chosenOption(const nlohmann::json& question);
    // Whether the chosen option is the right one (a choice outside the options is wrong).
    static bool isRight(const nlohmann::json& question);

    // The most questions a chapter is taken to have, and the most points one question gives.
    static constexpr int kMaxCount = 100000;
    static constexpr double kMaxPoints = 10000;

    // The points of a question ("Score"): a number from 0 to kMaxPoints, as a
    // JSON number or a decimal text; nothing for anything else.
    static std::optional<double> points(const nlohmann::json& question);

    // A handed-in test: the points of the right answers, and the wrong
    // answers under their keys. A right answer whose points cannot be read
    // leaves the test without a score (scorable false).
    struct Score {
        float points = 0;
        int answered = 0;
        bool scorable = true;
        nlohmann::json wrong = nlohmann::json::object();
        int right() const { return answered - static_cast<int>(wrong.size()); }
    };
    // finished: question records (with "chooseAnswerID") keyed by number.
    static Score score(const nlohmann::json& finished);

    // A whole number of a record ("count", "TotalCount", ...), text or
    // number, from 1 to kMaxCount; 0 (not known) for anything else.
    static int count(const nlohmann::json& record, const std::string& key);

    // Texts that name the chapter's question count, which may not be known (0).
    // The counter: "3/12", or "3/?".
    static std::string counterText(int number, int total);
    // The hand-in question, with the questions left when the count is known.
    static std::string handInText(int answered, int total);
    // The score screen's count line.
    static std::string countsText(int total, int answered);
};
