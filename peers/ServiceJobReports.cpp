#include "peers/ServiceJobReports.h"

#include <mutex>
#include <optional>

namespace peers {

namespace {
constexpr const char* kOnline = "/jd/service/*/Online/";
constexpr const char* kHistory = "/jd/service/*/History/";
}  // namespace

struct ServiceJobReports::State {
    mutable std::mutex mu;
    std::vector<nlohmann::json> reports;
    int arrived = 0;
    int refuseAt = 0;
    std::optional<std::pair<Reply, bool>> nextAnswer;  // the answer, whether it is kept
    nlohmann::json online = nlohmann::json::array(), history = nlohmann::json::array();

    // The demo's rows of one list with the kept reports applied (under mu).
    nlohmann::json list(bool finished) const {
        nlohmann::json rows = nlohmann::json::array();
        for (const nlohmann::json* from : {&online, &history})
            for (nlohmann::json row : *from) {
                if (!row.is_object()) continue;
                nlohmann::json kept = nlohmann::json::array();
                for (const auto& r : reports)
                    if (r.value("No", "") == row.value("No", "")) kept.push_back(r);
                const bool done = from == &history || (!kept.empty() && kept.back().value("FinishOrnot", "") == "完成");
                if (done != finished) continue;
                row["Reports"] = std::move(kept);
                rows.push_back(std::move(row));
            }
        return rows;
    }
};

std::shared_ptr<ServiceJobReports> ServiceJobReports::install(PlatformServer& server) {
    auto self = std::make_shared<ServiceJobReports>();
    auto state = self->state_ = std::make_shared<State>();
    server.route("GET", "/jd/service/Submit", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        const int n = ++state->arrived;
        auto report = nlohmann::json::parse(request.param("info"), nullptr, false);
        if (!report.is_object()) return Reply::json({{"returnCode", "1"}, {"returnMsg", "作业报告格式错误"}});
        if (n == state->refuseAt) return Reply::json({{"returnCode", "1"}, {"returnMsg", "作业报告保存失败"}});
        if (auto next = std::move(state->nextAnswer)) {
            state->nextAnswer.reset();
            if (next->second) state->reports.push_back(std::move(report));
            return next->first;
        }
        state->reports.push_back(std::move(report));
        return Reply::json({{"returnCode", "0"}, {"returnMsg", "成功"}});
    });
    return self;
}

std::shared_ptr<ServiceJobReports> ServiceJobReports::install(PlatformServer& server, const std::string& dataDir) {
    auto self = install(server);
    auto state = self->state_;
    for (const auto& [path, rows] : demoRows(dataDir + "/routes/maintenance-service.json")) {
        if (path == kOnline) state->online = rows;
        if (path == kHistory) state->history = rows;
    }
    for (bool finished : {false, true})
        server.route("GET", finished ? kHistory : kOnline, [state, finished, &server](const RecordedRequest&) {
            nlohmann::json rows;
            {
                std::lock_guard lock(state->mu);
                rows = state->list(finished);
            }
            Reply reply = Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", std::move(rows)}});
            server.fillMarks(reply);
            return reply;
        });
    return self;
}

void ServiceJobReports::refuse(int nth) {
    std::lock_guard lock(state_->mu);
    state_->refuseAt = state_->arrived + nth;
}

void ServiceJobReports::answerNext(Reply reply, bool keep) {
    std::lock_guard lock(state_->mu);
    state_->nextAnswer.emplace(std::move(reply), keep);
}

std::vector<nlohmann::json> ServiceJobReports::reports() const {
    std::lock_guard lock(state_->mu);
    return state_->reports;
}

int ServiceJobReports::arrived() const {
    std::lock_guard lock(state_->mu);
    return state_->arrived;
}

void ServiceJobReports::clear() {
    std::lock_guard lock(state_->mu);
    state_->reports.clear();
}

}  // namespace peers
