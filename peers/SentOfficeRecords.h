#pragma once
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace peers {

class PlatformServer;

// The complaints and check-ins of the demo, kept as they are sent: a
// complaint ("port/complaint/Commit", "info") gets the next number and leads
// the user's complaints ("port/complaint/<account>/Record/") as "待受理"; a
// check-in ("port/AttendancePut", "Status") leads the check-ins
// ("port/AttendanceGet"). Each goes in front of the list the demo data set
// holds. A text that is no JSON object is refused with returnCode "1".
class SentOfficeRecords {
public:
    // Serves the four paths on the server (after its demo data is loaded);
    // `dataDir` is the demo data folder (routes/office-complaints.json and
    // routes/office-attendance.json give the stored lists).
    static std::shared_ptr<SentOfficeRecords> install(PlatformServer& server, const std::string& dataDir);

    // Stored demo rows as served: the server's mark (PlatformServer::kServerMark)
    // in their texts replaced by the server's address ("http://127.0.0.1:PORT").
    static nlohmann::json withServer(const nlohmann::json& rows, const PlatformServer& server);

    // The list rows made of a sent record text (nothing for a text that is no JSON object).
    static std::optional<nlohmann::json> complaint(const std::string& recordText, int number);
    static std::optional<nlohmann::json> checkIn(const std::string& recordText);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace peers
