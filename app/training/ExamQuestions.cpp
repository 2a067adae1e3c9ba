#include "training/ExamQuestions.h"

#include <cmath>
#include <limits>

#include "kit/ServerReply.h"
#include "ui/Utf8.h"

int ExamQuestions::pageOf(int index) { return index <= 0 ? 1 : (index - 1) / kPageSize + 1; }

std::string ExamQuestions::keyOf(int page, std::size_t i) {
    return std::to_string(static_cast<long long>(kPageSize) * (page - 1) + 1 + static_cast<long long>(i));
}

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
    parts.push_back(answer.substr(from));
    return parts;
}

bool ExamQuestions::matches(const std::string& option, const std::string& correctAnswer) {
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

ExamQuestions::Score ExamQuestions::score(const nlohmann::json& finished) {
    Score s;
    if (!finished.is_object()) return s;
    for (const auto& [key, question] : finished.items()) {
        ++s.answered;
        if (isRight(question)) {
            double points = ServerReply::number(question, "Score");
            if (std::isfinite(points)) s.points += static_cast<float>(points);
        } else {
            s.wrong[key] = question;
        }
    }
    return s;
}

int ExamQuestions::count(const nlohmann::json& record, const std::string& key) {
    double v = ServerReply::number(record, key);
    if (!std::isfinite(v) || v <= 0) return 0;
    return v >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(v);
}
