#include "peers/SentOfficeRecords.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "peers/ListRoutes.h"
#include "peers/PlatformServer.h"
#include "peers/SupervisionRoutes.h"

namespace peers {

namespace {

// The text members of a record text (nothing when it is no JSON object).
std::optional<nlohmann::json> parsed(const std::string& recordText) {
    auto record = nlohmann::json::parse(recordText, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    return record;
}

std::string text(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The "returnStatus" the demo data gives the path in a routes file.
nlohmann::json stored(const std::string& file, const std::string& path) {
    for (auto& [routePath, rows] : demoRows(file))
        if (routePath == path) return rows;
    return nlohmann::json::array();
}

// The "list" the demo data gives the path in a routes file.
nlohmann::json storedList(const std::string& file, const std::string& path) {
    for (const auto& r : demoRoutes(file))
        if (r.is_object() && r.value("path", "") == path && r.contains("list") && r["list"].is_object())
            return r["list"];
    return {{"rows", nlohmann::json::array()}};
}

Reply listed(const nlohmann::json& sent, const nlohmann::json& kept) {
    nlohmann::json rows = sent;
    for (const auto& r : kept) rows.push_back(r);
    return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", rows}});
}

const nlohmann::json kRefused = {{"returnCode", "1"}, {"returnMsg", "数据格式错误"}};

}  // namespace

struct SentOfficeRecords::State {
    std::mutex mu;
    nlohmann::json storedComplaints, storedCheckIns;
    nlohmann::json complaints = nlohmann::json::array(), checkIns = nlohmann::json::array();
    nlohmann::json sentNotifications;  // the demo's list, sent ones in front
    int nextComplaint = 78, nextCheckIn = 502, nextNotification = 101;
};

nlohmann::json SentOfficeRecords::withServer(const nlohmann::json& rows, const PlatformServer& server) {
    std::string base = server.baseUrl();
    if (!base.empty() && base.back() == '/') base.pop_back();
    const std::string mark = PlatformServer::kServerMark;
    std::string text = rows.dump();
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + base.size()))
        text.replace(at, mark.size(), base);
    return nlohmann::json::parse(text, nullptr, false);
}

std::optional<nlohmann::json> SentOfficeRecords::complaint(const std::string& recordText, int number) {
    auto r = parsed(recordText);
    if (!r) return std::nullopt;
    return nlohmann::json{{"Num", "TS" + std::to_string(number)},
                          {"Title", text(*r, "Title")},
                          {"Type", text(*r, "Type")},
                          {"Complaintsstatus", "待受理"},
                          {"ComplaintsClass", text(*r, "ComplaintClass")},
                          {"Problem", text(*r, "Problem")},
                          {"Remarks", text(*r, "Remarks")},
                          {"ImageUrl", ""},
                          {"ImageTime", ""},
                          {"ImageDescription", ""},
                          {"ReceivingUnit", text(*r, "ReceivingUnit")},
                          // The complainant as a person, not the account that sent it.
                          {"Contact", SupervisionRoutes::personName(text(*r, "Contact"))},
                          {"ComplaintUnit", ""},
                          {"Telno", text(*r, "Telno")},
                          {"Complaintstime", text(*r, "Time")},
                          {"FinishTime", text(*r, "FinishTime")},
                          {"dealRecord", nlohmann::json::array()},
                          {"Acceptedpeople", ""},
                          {"Hours", ""},
                          {"Accepteddescription", ""}};
}

std::optional<nlohmann::json> SentOfficeRecords::checkIn(const std::string& recordText) {
    auto r = parsed(recordText);
    if (!r) return std::nullopt;
    return nlohmann::json{{"Date", text(*r, "Date")},
                          {"Time", text(*r, "Time")},
                          {"Description", text(*r, "Description")},
                          {"fLongitude", text(*r, "fLongitude")},
                          {"fLatitude", text(*r, "fLatitude")},
                          {"PicUrl", ""},
                          {"PicDescription", ""},
                          {"PicTime", ""}};
}

std::optional<nlohmann::json> SentOfficeRecords::notification(const std::string& recordText, int number,
                                                               const std::string& now) {
    auto r = parsed(recordText);
    if (!r) return std::nullopt;
    return nlohmann::json{{"id", "S" + std::to_string(number)},
                          {"title", text(*r, "title")},
                          {"createdt", now},
                          {"content", text(*r, "content")},
                          {"type", text(*r, "type")},
                          {"rolenames", text(*r, "rolenames")},
                          {"attachurl", ""},
                          {"Periods", "0,1,2"}};  // sent today: in every period's list
}

std::shared_ptr<SentOfficeRecords> SentOfficeRecords::install(PlatformServer& server, const std::string& dataDir) {
    auto self = std::make_shared<SentOfficeRecords>();
    auto state = self->state_ = std::make_shared<State>();
    state->storedComplaints = stored(dataDir + "/routes/office-complaints.json", "/port/complaint/*/Record/");
    state->storedCheckIns = stored(dataDir + "/routes/office-attendance.json", "/port/AttendanceGet");
    // A new complaint's number follows the stored ones' ("TS1201" → TS1202).
    for (const auto& r : state->storedComplaints) {
        std::string no = r.is_object() ? text(r, "Num") : "";
        if (no.size() > 2 && no.rfind("TS", 0) == 0) state->nextComplaint = std::max(state->nextComplaint, std::atoi(no.c_str() + 2) + 1);
    }
    state->sentNotifications = storedList(dataDir + "/routes/office-notifications.json", "/port/myoffice/notificationRecord");
    if (!state->sentNotifications.contains("rows") || !state->sentNotifications["rows"].is_array())
        state->sentNotifications["rows"] = nlohmann::json::array();

    server.route("GET", "/port/complaint/Commit", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        auto made = complaint(request.param("info"), state->nextComplaint);
        if (!made) return Reply::json(kRefused);
        state->complaints.insert(state->complaints.begin(), *made);
        // The id keeps a blank inside, as the server writes it.
        return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"id", "C " + std::to_string(state->nextComplaint++)}});
    });
    // The stored rows name the server by its mark, whose port is known once it listens.
    const PlatformServer* served = &server;
    server.route("GET", "/port/complaint/*/Record/", [state, served](const RecordedRequest&) {
        std::lock_guard lock(state->mu);
        return listed(state->complaints, withServer(state->storedComplaints, *served));
    });
    server.route("GET", "/port/AttendancePut", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        auto made = checkIn(request.param("Status"));
        if (!made) return Reply::json(kRefused);
        state->checkIns.insert(state->checkIns.begin(), *made);
        // The id goes out with blanks around and inside it.
        std::string digits = std::to_string(state->nextCheckIn++);
        return Reply::json(
            {{"returnCode", "0"}, {"returnMsg", ""}, {"id", " " + digits.substr(0, 1) + " " + digits.substr(1) + " "}});
    });
    server.route("GET", "/port/AttendanceGet", [state, served](const RecordedRequest&) {
        std::lock_guard lock(state->mu);
        return listed(state->checkIns, withServer(state->storedCheckIns, *served));
    });
    server.route("GET", "/port/myoffice/OnlineNotification", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        auto made = notification(request.param("PutData"), state->nextNotification, localTimeText("%Y-%m-%d %H:%M"));
        if (!made) return Reply::json(kRefused);
        ++state->nextNotification;
        auto& rows = state->sentNotifications["rows"];
        rows.insert(rows.begin(), *made);
        return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}});
    });
    server.route("GET", "/port/myoffice/notificationRecord", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        return ListRoutes::answer(state->sentNotifications, request);
    });
    return self;
}

}  // namespace peers
