#pragma once
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace peers {

class PlatformServer;

// The complaints, check-ins and notifications of the demo, kept as they are
// sent: a complaint ("port/complaint/Commit", "info") gets the next number and
// leads the user's complaints ("port/complaint/<account>/Record/") as "待受理";
// a check-in ("port/AttendancePut", "Status") leads the check-ins
// ("port/AttendanceGet"); a notification ("port/myoffice/OnlineNotification",
// "PutData") leads the sent notifications ("port/myoffice/notificationRecord",
// paged and searched as the demo data's list says). Each goes in front of the
// list the demo data set holds. A text that is no JSON object is refused
// with returnCode "1".
class SentOfficeRecords {
public:
    // Serves the six paths on the server (after its demo data is loaded);
    // `dataDir` is the demo data folder (routes/office-complaints.json,
    // routes/office-attendance.json and routes/office-notifications.json give
    // the stored lists).
    static std::shared_ptr<SentOfficeRecords> install(PlatformServer& server, const std::string& dataDir);

    // Stored demo rows as served: the server's mark (PlatformServer::kServerMark)
    // in their texts replaced by the server's address ("http://127.0.0.1:PORT").
    static nlohmann::json withServer(const nlohmann::json& rows, const PlatformServer& server);

    // The list rows made of a sent record text (nothing for a text that is no JSON object).
    static std::optional<nlohmann::json> complaint(const std::string& recordText, int number);
    static std::optional<nlohmann::json> checkIn(const std::string& recordText);
    // `now` as "yyyy-MM-dd HH:mm".
    static std::optional<nlohmann::json> notification(const std::string& recordText, int number,
                                                      const std::string& now);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace peers
