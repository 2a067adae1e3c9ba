#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace peers {

class ImageRoutes;
class PlatformServer;

// The applications to add or change a unit, kept as they are sent: the
// application ("port/requestschanged/<account>/AddCommit", "info" = its JSON,
// body = the site plan or nothing) gets the next id, and its photos
// ("port/ImageUpload", "Type" "8", "Serverid" = that id) are kept with it.
// The list ("port/requestschanged/<account>") shows the sent applications as
// "待处理" in front of the demo's records, their pictures served under
// "/img/applications/"; an approval ("port/requestschanged/<result>/<account>
// /Detail/<applyno>/<id>/<siteid>/") changes a pending one's status. The area
// rows ("port/requestschanged/<account>/AddRequest/") come from the demo data.
class UnitApplications {
public:
    struct Photo {
        std::string description, time, jpeg;
    };
    struct Application {
        nlohmann::json info;    // the JSON as it arrived
        std::string id;         // the id the reply gave
        std::string applyno;    // its number in the list
        std::string account;    // who sent it
        std::string sitePlan;   // the POST's body
        std::vector<Photo> photos;  // each photo once
        int photoRequests = 0;      // photo uploads accepted, repeats included
    };

    // Serves the paths above on the server (after its demo data is loaded):
    // `dataDir` is the demo data folder (routes/units-applications.json holds
    // the area rows and the demo records, routes/login.json the unit types).
    // The photo uploads are those of `images`, installed here when none is given.
    static std::shared_ptr<UnitApplications> install(PlatformServer& server, const std::string& dataDir,
                                                     std::shared_ptr<ImageRoutes> images = nullptr);

    std::vector<Application> applications() const;
    // Application requests accepted, repeats included.
    int commitRequests() const;
    // The next application is kept, but its answer never comes (the sender times out).
    void stallNextCommit();
    // An application for a unit (same account, unit name and "id") the
    // server already holds is answered returnCode "0", "重复提交，已忽略",
    // with the held one's id, and the held one stays (as some servers do).
    void setIgnoreRepeats(bool on);
    ImageRoutes& images() const { return *images_; }

    // The list row of a sent application (its pictures under `base`, "http://host:port").
    static nlohmann::json row(const Application& application, const nlohmann::json& typeNames, const std::string& base,
                              const std::string& now);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<ImageRoutes> images_;
};

}  // namespace peers
