#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace peers {

class PlatformServer;

// The work-item results of the demo, kept as they are sent: a result
// ("POST /jd/weihu/bujian/<order>/", body {"Status1" or "Status2": [{"No": ...}]})
// marks its item "已提交" in the order's item list ("/jd/weihu/<account>/TaskList/<order>/",
// the rows of routes/maintenance.json) and is answered with the record's id
// for its photos. A body that is no such record is refused with returnCode "1".
class WorkItemResults {
public:
    static std::shared_ptr<WorkItemResults> install(PlatformServer& server, const std::string& dataDir);

    // The item numbers whose results arrived, in arrival order.
    std::vector<std::string> submitted() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace peers
