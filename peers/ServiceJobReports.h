#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/PlatformServer.h"

namespace peers {

// The service-job reports of the demo: "GET /jd/service/Submit?info=<report>"
// keeps the report (the decoded JSON object) and answers {"returnCode":"0"};
// a report that is no JSON object, or one the peer was told to refuse, gets
// "returnCode" "1" with a message and is not kept.
//
// Installed with the demo data folder, it also serves the job lists
// ("/jd/service/<account>/Online/" and ".../History/") from the demo's rows
// with the job state the kept reports make: every job record carries
// "Reports", the reports kept for it in arrival order (none: []), and a job
// whose last kept report says "FinishOrnot" "完成" is finished: it leaves the
// open list for the history list.
class ServiceJobReports {
public:
    static std::shared_ptr<ServiceJobReports> install(PlatformServer& server);
    static std::shared_ptr<ServiceJobReports> install(PlatformServer& server, const std::string& dataDir);

    // The next report (from now, 1-based: the nth) is refused.
    void refuse(int nth = 1);
    // The next report is kept (or, keep false, not) and answered with
    // `reply` in place of the server's answer: a dropped connection, an odd
    // "returnCode", an HTML error page ... as a gateway in front of the
    // server may answer.
    void answerNext(Reply reply, bool keep = true);
    // The reports kept, in arrival order.
    std::vector<nlohmann::json> reports() const;
    // Report requests that reached the route.
    int arrived() const;
    // Forgets every kept report (the jobs are open again).
    void clear();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace peers
