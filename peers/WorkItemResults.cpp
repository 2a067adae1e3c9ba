/*
 * Adds two routes to a server that record submitted work-item results and show them in the order's
 * item list. The POST handler stores the item number; the GET handler compares the order's rows
 * with the stored numbers and sets their status. Both share one State under its mutex with the
 * object that install() returns.
 */
#include "peers/WorkItemResults.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "peers/PlatformServer.h"

namespace peers {

namespace {
constexpr const char* kListPrefix = "/jd/weihu/*/TaskList/";
}

// The handlers hold this by shared_ptr, so it stays valid for them even if the WorkItemResults
// object goes first.
struct WorkItemResults::State {
    mutable std::mutex mu;
    std::map<std::string, nlohmann::json> itemsOfOrder;  // the demo data's rows by order number
    std::vector<std::string> submitted;
    int nextId = 58;
};

std::shared_ptr<WorkItemResults> WorkItemResults::install(PlatformServer& server, const std::string& dataDir) {
    auto self = std::make_shared<WorkItemResults>();
    auto state = self->state_ = std::make_shared<State>();
    const std::string prefix = kListPrefix;
    for (const auto& [path, rows] : demoRows(dataDir + "/routes/maintenance.json"))
        if (path.rfind(prefix, 0) == 0 && path.size() > prefix.size() + 1 && path.back() == '/')
            state->itemsOfOrder[path.substr(prefix.size(), path.size() - prefix.size() - 1)] = rows;

    server.route("POST", "/jd/weihu/bujian/*/", [state](const RecordedRequest& request) {
        // With exceptions off, malformed JSON yields a discarded value, which is no object and so
        // is refused below.
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        const nlohmann::json* record = nullptr;
        // There is no break, so when both wrappers hold a record, Status2 is the one used.
        if (body.is_object())
            for (const char* wrapper : {"Status1", "Status2"})
                if (auto it = body.find(wrapper); it != body.end() && it->is_array() && !it->empty() &&
                                                  (*it)[0].is_object())
                    record = &(*it)[0];
        auto no = record ? record->find("No") : nlohmann::json::const_iterator{};
        // The null test must come first, since without a record the iterator belongs to no object.
        if (!record || no == record->end() || !no->is_string() || no->get<std::string>().empty())
            return Reply::json({{"returnCode", "1"}, {"returnMsg", "数据格式错误"}});
        std::lock_guard lock(state->mu);
        state->submitted.push_back(no->get<std::string>());
        return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"id", std::to_string(state->nextId++)}});
    });
    server.route("GET", std::string(kListPrefix) + "*/", [state](const RecordedRequest& request) {
        // Without its last slash, the path's final segment is the order: ".../TaskList/A1/" gives
        // "A1".
        std::string order = request.path.substr(0, request.path.size() - 1);
        order = order.substr(order.rfind('/') + 1);
        std::lock_guard lock(state->mu);
        auto it = state->itemsOfOrder.find(order);
        if (it == state->itemsOfOrder.end()) return Reply::passOn();
        // Works on a copy; the stored rows stay as loaded, and the status is worked out anew for
        // each request.
        nlohmann::json rows = it->second;
        for (auto& row : rows)
            if (row.is_object() && row.contains("No") && row["No"].is_string() &&
                std::count(state->submitted.begin(), state->submitted.end(), row["No"].get<std::string>()))
                row["Status"] = "已提交";
        return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", rows}});
    });
    return self;
}

std::vector<std::string> WorkItemResults::submitted() const {
    std::lock_guard lock(state_->mu);
    return state_->submitted;
}

}  // namespace peers
