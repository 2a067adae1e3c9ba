#include "peers/ServiceJobReports.h"

#include <mutex>

#include "peers/PlatformServer.h"

namespace peers {

struct ServiceJobReports::State {
    mutable std::mutex mu;
    std::vector<nlohmann::json> reports;
    int arrived = 0;
    int refuseAt = 0;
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
        state->reports.push_back(std::move(report));
        return Reply::json({{"returnCode", "0"}, {"returnMsg", "成功"}});
    });
    return self;
}

void ServiceJobReports::refuse(int nth) {
    std::lock_guard lock(state_->mu);
    state_->refuseAt = state_->arrived + nth;
}

std::vector<nlohmann::json> ServiceJobReports::reports() const {
    std::lock_guard lock(state_->mu);
    return state_->reports;
}

}  // namespace peers
