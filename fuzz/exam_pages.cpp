// A page of exam questions as the test and the browser read it, answered
// (each question's own "chooseAnswerID", or one picked by its place) and
// scored; the chapter's count as the directory hands it on. The score is a
// finite number whenever it is given, and no text is left unfinished.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/ServerReply.h"
#include "os/Json.h"
#include "training/ExamQuestions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reply = ServerReply::object(std::string(reinterpret_cast<const char*>(data), size));
    if (!reply) return 0;
    std::size_t seen = 0;
    nlohmann::json finished = nlohmann::json::object();
    std::size_t i = 0;
    for (const auto& question : os::Json::array(*reply, "returnStatus")) {
        if (!question.is_object()) continue;
        const auto options = ExamQuestions::options(question);
        const int right = ExamQuestions::rightOption(question);
        if (right >= static_cast<int>(options.size())) std::abort();
        const int chosen = ExamQuestions::chosenOption(question);
        (void)ExamQuestions::isRight(question);
        if (auto points = ExamQuestions::points(question); points && !(*points >= 0 && *points <= ExamQuestions::kMaxPoints))
            std::abort();
        nlohmann::json answer = question;
        if (chosen < 0) answer["chooseAnswerID"] = std::to_string(i % (options.size() + 1));
        finished[ExamQuestions::keyOf(ExamQuestions::pageOf(static_cast<int>(i) + 1), i % 10)] = answer;
        if (++i > 200) break;
    }
    const auto score = ExamQuestions::score(finished);
    if (score.scorable && !std::isfinite(score.points)) std::abort();
    if (score.right() < 0 || score.answered != static_cast<int>(finished.size())) std::abort();
    for (const char* key : {"count", "TotalCount"}) {
        const int total = ExamQuestions::count(*reply, key);
        if (total < 0 || total > ExamQuestions::kMaxCount) std::abort();
        seen += ExamQuestions::counterText(score.answered, total).size();
        seen += ExamQuestions::handInText(score.answered, total).size();
        seen += ExamQuestions::countsText(total, score.answered).size();
    }
    return seen == static_cast<std::size_t>(-1);
}
