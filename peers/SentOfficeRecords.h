#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace peers {

class PlatformServer;
struct RecordedRequest;
struct Reply;

// The complaints, check-ins and notifications of the demo, kept as they are
// sent: a complaint ("port/complaint/Commit", "info") gets the next number and
// leads the user's complaints ("port/complaint/<account>/Record/") as "待受理";
// a check-in ("port/AttendancePut", "Status") leads the check-ins
// ("port/AttendanceGet"); a notification ("port/myoffice/OnlineNotification",
// "PutData") leads the sent notifications ("port/myoffice/notificationRecord",
// paged and searched as the demo data's list says). Each goes in front of the
// list the demo data set holds. A text that is no JSON object is refused
// with returnCode "1". A sent complaint's or check-in's row carries the id
// its reply gave ("id"; the check-in's without blanks), and the photos sent
// for it (handed in by takePhoto) in its photo lists.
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

    // The sent rows (stored late or not), newest first.
    nlohmann::json complaints() const;
    nlohmann::json checkIns() const;
    nlohmann::json notifications() const;
    // The next complaint, check-in or notification is kept, but answered
    // with this reply instead (a lost or garbled answer).
    void answerNext(Reply reply);
    // How the server keeps what it is sent: each row stored from now is
    // first changed so (a time kept with seconds, another clock...).
    void keepAs(std::function<void(nlohmann::json& row)> reshape);
    // The next record is stored, but its list shows it only from the list
    // request after the next one (a server that stores a moment late).
    void storeLate();

    // The time stamped on the notifications sent from now ("yyyy-MM-dd HH:mm";
    // "" : the local time), and the server's day its sent list goes by: a
    // notification sent is in today's list ("search" "0") on its own day only.
    void setNow(std::string now);
    // An accepted photo upload (ImageRoutes::setAccepted): a photo of a sent
    // complaint ("Type" "2") or check-in ("10") goes into its row's lists.
    void takePhoto(const RecordedRequest& request);

    // Adds the photo an upload's "info" describes to a row's three lists
    // (address, time, description; keys in that order), joined by the separator.
    static void addPhoto(nlohmann::json& row, const nlohmann::json& info, const std::vector<std::string>& keys,
                         const std::string& separator, const PlatformServer& server);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace peers
