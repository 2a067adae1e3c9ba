/*
 * Works out paging, answers, scores and texts for the exam screens from plain values and JSON
 * records, keeping no state. options() fixes the order that option indices refer to; matches()
 * decides on a right answer for both rightOption() and isRight(), and score() builds on the
 * latter. Numbers that cannot be read come back as -1, 0 or nullopt instead of throwing.
 */
#include "training/ExamQuestions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "kit/ServerReply.h"
#include "ui/Utf8.h"

// Questions and pages count from 1, so 10 is still on page 1 and 11 opens page 2.
int ExamQuestions::pageOf(int index) { return index <= 0 ? 1 : (index - 1) / kPageSize + 1; }

// The counterpart of pageOf(): page 3, i = 4 gives "25". The wide type keeps the product from
// overflowing int.
std::string ExamQuestions::keyOf(int page, std::size_t i) {
    return std::to_string(static_cast<long long>(kPageSize) * (page - 1) + 1 + static_cast<long long>(i));
}

// 3599 gives "59:59" and 3600 gives "01:00:00"; a negative time counts as 0.
std::string ExamQuestions::timerText(long seconds) {
    if (seconds < 0) seconds = 0;
    auto part = [](long v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); };
    long hours = seconds / 3600, minutes = seconds % 3600 / 60, rest = seconds % 60;
    if (seconds < 3600) return part(minutes) + ":" + part(rest);
    return part(hours) + ":" + part(minutes) + ":" + part(rest);
}

std::vector<std::string> ExamQuestions::options(const nlohmann::json& question) {
    std::string answer = ServerReply::text(question, "Answer");
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = answer.find('|', from)) != std::string::npos; from = at + 1)
        parts.push_back(answer.substr(from, at - from));
    // The rest after the last bar is added even when empty, so there is at least one option, and
    // "A|B|" gives three.
    parts.push_back(answer.substr(from));
    return parts;
}

bool ExamQuestions::matches(const std::string& option, const std::string& correctAnswer) {
    // Cut by code points, not bytes, so a Chinese character is not split. The comparison is exact:
    // "A" matches the option "A" but not "A. yes", whose head is "A. ".
    std::vector<std::string> chars = ui::Utf8::codePoints(option);
    if (chars.size() > 3) chars.resize(3);
    std::string head;
    for (const auto& c : chars) head += c;
    return head == correctAnswer;
}

int ExamQuestions::rightOption(const nlohmann::json& question) {
    std::string correct = ServerReply::text(question, "CorrectAnswer");
    auto all = options(question);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (matches(all[i], correct)) return static_cast<int>(i);
    return -1;
}

int ExamQuestions::chosenOption(const nlohmann::json& question) {
    if (!question.is_object()) return -1;
    auto it = question.find("chooseAnswerID");
    if (it == question.end()) return -1;
    if (it->is_number_integer()) {
        auto v = it->get<long long>();
        return v >= 0 && v <= std::numeric_limits<int>::max() ? static_cast<int>(v) : -1;
    }
    if (!it->is_string()) return -1;
    const std::string& text = it->get_ref<const std::string&>();
    // Nine digits at most fit an int, so stoi() below cannot throw.
    if (text.empty() || text.size() > 9) return -1;
    for (char c : text)
        if (c < '0' || c > '9') return -1;
    return std::stoi(text);
}

bool ExamQuestions::isRight(const nlohmann::json& question) {
    int chosen = chosenOption(question);
    auto all = options(question);
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= all.size()) return false;
    return matches(all[static_cast<std::size_t>(chosen)], ServerReply::text(question, "CorrectAnswer"));
}

namespace {
// A number written whole as JSON or as a decimal text (blanks around it allowed).
std::optional<double> numberOf(const nlohmann::json& record, const std::string& key) {
    if (!record.is_object()) return std::nullopt;
    auto it = record.find(key);
    if (it == record.end()) return std::nullopt;
    double v = 0;
    if (it->is_number()) {
        v = it->get<double>();
    } else if (it->is_string()) {
        std::string_view text = it->get_ref<const std::string&>();
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // The whole text has to be used up: "12a" is refused.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // from_chars() also reads "inf" and "nan", which would get past the range checks of the
    // callers.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// The format may use one or both numbers; printf ignores a spare argument, so texts with one
// number pass 0 as the second.
std::string printed(const char* format, int a, int b) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}
}  // namespace

std::optional<double> ExamQuestions::points(const nlohmann::json& question) {
    auto v = numberOf(question, "Score");
    if (!v || *v < 0 || *v > kMaxPoints) return std::nullopt;
    return v;
}

ExamQuestions::Score ExamQuestions::score(const nlohmann::json& finished) {
    Score s;
    if (!finished.is_object()) return s;
    // A record without a readable choice counts as answered and wrong. With 10 records and 3 of
    // them wrong, right() gives 7.
    for (const auto& [key, question] : finished.items()) {
        ++s.answered;
        if (isRight(question)) {
            // In range, so the single-precision sum stays finite.
            if (auto p = points(question))
                s.points += static_cast<float>(*p);
            else
                s.scorable = false;
        } else {
            s.wrong[key] = question;
        }
    }
    return s;
}

int ExamQuestions::count(const nlohmann::json& record, const std::string& key) {
    auto v = numberOf(record, key);
    // The range is checked before the cast, because converting a double that does not fit an int
    // is undefined.
    if (!v || *v < 1 || *v > kMaxCount) return 0;
    return static_cast<int>(*v);
}

std::string ExamQuestions::counterText(int number, int total) {
    return total >= 1 ? printed("%i/%i", number, total) : std::to_string(number) + "/?";
}

std::string ExamQuestions::handInText(int answered, int total) {
    if (total < 1) return printed("您已经完成了%i道题，确定要结束本次测试吗？", answered, 0);
    // More answers than the count says leave 0 questions, not a negative number.
    return printed("您已经完成了%i道题，尚有%i道题未完成，确定要结束本次测试吗？", answered, std::max(0, total - answered));
}

// Takes the total first, while handInText() takes the answered number first; both are ints, so a
// swap would still compile.
std::string ExamQuestions::countsText(int total, int answered) {
    if (total < 1) return printed("共?题，已答%i题", answered, 0);
    return printed("共%i题，已答%i题", total, answered);
}
