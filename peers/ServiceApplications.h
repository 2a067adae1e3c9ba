#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace peers {

class PlatformServer;
struct RecordedRequest;
struct Reply;

// The service applications of the demo, kept as they are sent: an
// application the app sends ("port/myoffice/applyOnline", "Putstatusre")
// is numbered as the stored ones are, "SQ" and its day (yyyyMMdd, the next
// number free when that is taken), and leads the list
// ("port/myoffice/applyHis") as "待调度", in front of the list the demo data
// set holds. Each sent application's row carries the id its reply gave
// ("id", without the blanks), and the photos sent for it (ImageUpload
// "Type" "1", "Serverid" that id, handed in by takePhoto) in its photo lists.
// An evaluation ("port/myoffice/applyHisPut", "Status" with the application's
// "Num") is kept and shows on the application's row ("已评价" and its members).
class ServiceApplications {
public:
    // Serves both paths on the server (after its demo data is loaded);
    // `dataDir` is the demo data folder (its routes/office-service.json
    // gives the stored list).
    static std::shared_ptr<ServiceApplications> install(PlatformServer& server, const std::string& dataDir);

    // The application made of a sent record text, its "Num" still empty
    // (nothing for a text that is no JSON object).
    static std::optional<nlohmann::json> application(const std::string& recordText);

    // The applications sent (stored late or not), newest first (list rows), and the evaluations, in order.
    nlohmann::json applications() const;
    nlohmann::json evaluations() const;
    // The next application or evaluation is kept, but answered with this
    // reply instead (a lost or garbled answer: Reply::drop(), a text ...).
    void answerNext(Reply reply);
    // How the server keeps what it is sent: each row stored from now is
    // first changed so (a time kept with seconds, another clock...).
    void keepAs(std::function<void(nlohmann::json& row)> reshape);
    // The next record is stored, but its list shows it only from the list
    // request after the next one (a server that stores a moment late).
    void storeLate();

    // The application's state as the list shows it (a test puts one back to
    // "待评价", which takes its evaluation off the row).
    void setStatus(const std::string& num, const std::string& status);
    // An accepted photo upload (ImageRoutes::setAccepted): a photo of a sent
    // application goes into its row's lists.
    void takePhoto(const RecordedRequest& request);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace peers
