#pragma once
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace peers {

class PlatformServer;

// The service applications of the demo, kept as they are sent: an
// application the app sends ("port/myoffice/applyOnline", "Putstatusre")
// is numbered as the stored ones are, "SQ" and its day (yyyyMMdd, the next
// number free when that is taken), and leads the list
// ("port/myoffice/applyHis") as "待调度", in front of the list the demo data
// set holds.
class ServiceApplications {
public:
    // Serves both paths on the server (after its demo data is loaded);
    // `dataDir` is the demo data folder (its routes/office-service.json
    // gives the stored list).
    static std::shared_ptr<ServiceApplications> install(PlatformServer& server, const std::string& dataDir);

    // The application made of a sent record text, its "Num" still empty
    // (nothing for a text that is no JSON object).
    static std::optional<nlohmann::json> application(const std::string& recordText);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace peers
