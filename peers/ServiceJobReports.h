#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/PlatformServer.h"

namespace peers {

class ImageRoutes;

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
// open list for the history list. Told of the photo uploads (listPhotos),
// every job record also carries "Photos": the upload descriptions of the
// job's photos ("Type" "3", "Serverid" the job) taken, in arrival order.
class ServiceJobReports {
public:
    // How the peer keeps what it is sent.
    enum class Keeping {
        AsSent,  // each member as it came
        OwnWay,  // times with seconds and "-" ("2026-12-12 11:45:00"), numbers
                 // with a fraction ("75.0"), texts with a trailing space
        RewritesNote,  // the result note with the server's remark appended
    };
    // How the job lists come.
    enum class ListShape {
        Envelope,      // {"returnCode":"0","returnStatus":[...]}
        Html200,       // an HTML page with status 200 (a portal in front of the server)
        PastCap,       // the envelope with 10,001 more jobs than it has
        NoReturnCode,  // {"returnStatus":[...]} without "returnCode"
    };

    static std::shared_ptr<ServiceJobReports> install(PlatformServer& server);
    static std::shared_ptr<ServiceJobReports> install(PlatformServer& server, const std::string& dataDir);

    // The next report (from now, 1-based: the nth) is refused.
    void refuse(int nth = 1);
    // The next report is kept (or, keep false, not) and answered with
    // `reply` in place of the server's answer: a dropped connection, an odd
    // "returnCode", an HTML error page ... as a gateway in front of the
    // server may answer.
    void answerNext(Reply reply, bool keep = true);
    // Keeps a report as one sent from another phone would be kept.
    void keepFromElsewhere(nlohmann::json report);
    // The next report kept shows in the job lists only once `listRequests`
    // more list requests have been answered (a server that stores late).
    void listLate(int listRequests);
    void setKeeping(Keeping keeping);
    // Each report kept gets "SubmitTime", the peer's own clock (the local
    // time here shifted by `seconds`) as "yyyy-MM-dd HH:mm:ss".
    void setClockOffset(long seconds);
    void setListShape(ListShape shape);
    // Lists the photos `images` takes in the job records ("Photos").
    void listPhotos(ImageRoutes& images);
    // The reports kept, in arrival order (also those not listed yet).
    std::vector<nlohmann::json> reports() const;
    // The photo upload descriptions kept for a job.
    std::vector<nlohmann::json> photos(const std::string& job) const;
    // Report requests that reached the route.
    int arrived() const;
    // Forgets every kept report and photo (the jobs are open again) and
    // every behaviour set.
    void clear();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace peers
