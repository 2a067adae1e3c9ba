#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace peers {

class PlatformServer;

// The service-job reports of the demo: "GET /jd/service/Submit?info=<report>"
// keeps the report (the decoded JSON object) and answers {"returnCode":"0"};
// a report that is no JSON object, or one the peer was told to refuse, gets
// "returnCode" "1" with a message and is not kept.
class ServiceJobReports {
public:
    static std::shared_ptr<ServiceJobReports> install(PlatformServer& server);

    // The next report (from now, 1-based: the nth) is refused.
    void refuse(int nth = 1);
    // The reports kept, in arrival order.
    std::vector<nlohmann::json> reports() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace peers
