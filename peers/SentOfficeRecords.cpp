/*
 * Keeps the complaints, check-ins and notifications that a client sends to the platform server,
 * and lists them together with the demo data. install loads the demo rows and registers one route
 * for sending and one for listing each kind; a send route turns the request's JSON into a row,
 * numbers it, stores it and answers. The route handlers and the public methods share one State and
 * take its mutex for each access. The public methods use that state unchecked, so they need an
 * object that install returned.
 */
#include "peers/SentOfficeRecords.h"

#include <cstdio>

#include <ctime>

#include <set>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "peers/ListRoutes.h"
#include "peers/PlatformServer.h"
#include "peers/StoredRows.h"
#include "peers/SupervisionRoutes.h"

namespace peers {

namespace {

// The text members of a record text (nothing when it is no JSON object).
std::optional<nlohmann::json> parsed(const std::string& recordText) {
    // With exceptions turned off, bad input yields a discarded value, which is no object either;
    // arrays and plain values are turned away by the same test.
    auto record = nlohmann::json::parse(recordText, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    return record;
}

// A missing member and one of another type, such as a number, both read as an empty string, so the
// record builders accept incomplete input.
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

// Rows sent by the client go in front of the demo's. Both inputs are copied, so the reply does not
// change with later records.
Reply listed(const nlohmann::json& sent, const nlohmann::json& kept) {
    nlohmann::json rows = sent;
    for (const auto& r : kept) rows.push_back(r);
    return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", rows}});
}

// Sent when a record is no JSON object. These replies bypass State::answer, so a reply set for the
// next record stays in place for one that is accepted.
const nlohmann::json kRefused = {{"returnCode", "1"}, {"returnMsg", "数据格式错误"}};

}  // namespace

namespace {
// Whole days from the day of `from` to that of `to` (each "yyyy-MM-dd..."); 0 when either is no date.
int sentOfficeDaysBetween(const std::string& from, const std::string& to) {
    auto day = [](const std::string& text) -> std::optional<std::time_t> {
        std::tm tm{};
        if (text.size() < 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3)
            return std::nullopt;
        // tm counts years from 1900 and months from 0. timegm reads the date as UTC, where every
        // day has 86400 seconds, so a change to summer time cannot shift the result.
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        return timegm(&tm);
    };
    auto a = day(from), b = day(to);
    // The time of day is not read: from "2024-02-28 23:50" to "2024-03-01 00:10" is 2 days.
    return a && b ? static_cast<int>((*b - *a) / 86400) : 0;
}
}  // namespace

// Held by shared pointer and captured by the route handlers, so it outlives the SentOfficeRecords
// object for as long as the routes exist. The server is kept as a plain pointer and must outlive
// its use here.
struct SentOfficeRecords::State {
    std::mutex mu;
    nlohmann::json storedComplaints, storedCheckIns;
    nlohmann::json complaints = nlohmann::json::array(), checkIns = nlohmann::json::array();
    nlohmann::json sentNotifications;  // the demo's list, sent ones in front
    // Starting values; install raises the complaint number when the demo data already goes higher.
    // notifications relies on 101 being the first notification number.
    int nextComplaint = 78, nextCheckIn = 502, nextNotification = 101;
    std::set<std::string> sentNotificationIds;  // their periods follow the server's day
    std::optional<Reply> answerNext;
    std::string now;
    const PlatformServer* server = nullptr;
    StoredRows rows;  // how the records are kept

    // The reply kept for the next record, or the record's own.
    Reply answer(Reply own) {
        // The send routes call this after the row is stored, so a prepared reply, even one that
        // reports an error, does not undo the record. It is used once, by whichever kind of record
        // comes first.
        if (!answerNext) return own;
        Reply r = std::move(*answerNext);
        answerNext.reset();
        return r;
    }
};

nlohmann::json SentOfficeRecords::withServer(const nlohmann::json& rows, const PlatformServer& server) {
    std::string base = server.baseUrl();
    // Without its last slash the base can stand in front of a path that begins with one.
    if (!base.empty() && base.back() == '/') base.pop_back();
    const std::string mark = PlatformServer::kServerMark;
    std::string text = rows.dump();
    // The search goes on behind the inserted text, so a base address that itself contained the
    // mark would not be replaced again and again.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + base.size()))
        text.replace(at, mark.size(), base);
    return nlohmann::json::parse(text, nullptr, false);
}

// Some members change their name on the way: ComplaintClass becomes ComplaintsClass and Time
// becomes Complaintstime. The id is added by the route, and the image members start empty because
// addPhoto takes an empty address list as the sign of the first photo.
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

// The picture members start empty for addPhoto, as in complaint. There is no number argument,
// since only the id carries one and the route sets it.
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

// The leading S and the number are what notifications later uses to tell sent rows from the
// demo's.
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
        // The size test skips a bare "TS". Text without digits after the prefix counts as 0, which
        // the maximum then ignores.
        if (no.size() > 2 && no.rfind("TS", 0) == 0) state->nextComplaint = std::max(state->nextComplaint, std::atoi(no.c_str() + 2) + 1);
    }
    state->sentNotifications = storedList(dataDir + "/routes/office-notifications.json", "/port/myoffice/notificationRecord");
    // The notification routes index "rows" directly and store into it, so it has to be an array
    // even when the demo data has none.
    if (!state->sentNotifications.contains("rows") || !state->sentNotifications["rows"].is_array())
        state->sentNotifications["rows"] = nlohmann::json::array();

    server.route("GET", "/port/complaint/Commit", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        // The number is advanced further down, once the record is accepted, so a refused one
        // leaves no gap and Num and id agree: "TS1202" goes with "C 1202".
        auto made = complaint(request.param("info"), state->nextComplaint);
        if (!made) return Reply::json(kRefused);
        // The id keeps a blank inside, as the server writes it.
        std::string id = "C " + std::to_string(state->nextComplaint++);
        (*made)["id"] = id;
        state->rows.store(state->complaints, *made);
        return state->answer(Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"id", id}}));
    });
    // The stored rows name the server by its mark, whose port is known once it listens.
    const PlatformServer* served = &server;
    state->server = &server;
    server.route("GET", "/port/complaint/*/Record/", [state, served](const RecordedRequest&) {
        std::lock_guard lock(state->mu);
        // The mark is replaced anew at each request, and in a copy, so the stored rows keep it.
        Reply reply = listed(state->complaints, withServer(state->storedComplaints, *served));
        // Called after the reply has been built, so nothing it does to the rows can show in this
        // answer.
        state->rows.looked(state->complaints);
        return reply;
    });
    server.route("GET", "/port/AttendancePut", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        auto made = checkIn(request.param("Status"));
        if (!made) return Reply::json(kRefused);
        // The id goes out with blanks around and inside it.
        std::string digits = std::to_string(state->nextCheckIn++);
        (*made)["id"] = digits;
        state->rows.store(state->checkIns, *made);
        // Record 502 is kept as "502" but answered as " 5 02 ". takePhoto compares with the kept
        // form, so a client has to remove the blanks before it sends the id back.
        return state->answer(Reply::json(
            {{"returnCode", "0"}, {"returnMsg", ""}, {"id", " " + digits.substr(0, 1) + " " + digits.substr(1) + " "}}));
    });
    server.route("GET", "/port/AttendanceGet", [state, served](const RecordedRequest&) {
        std::lock_guard lock(state->mu);
        Reply reply = listed(state->checkIns, withServer(state->storedCheckIns, *served));
        state->rows.looked(state->checkIns);
        return reply;
    });
    server.route("GET", "/port/myoffice/OnlineNotification", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        // A time given through setNow takes the place of the clock; the listing route makes the
        // same choice, so both agree on the day.
        auto made = notification(request.param("PutData"), state->nextNotification,
                                 state->now.empty() ? localTimeText("%Y-%m-%d %H:%M") : state->now);
        if (!made) return Reply::json(kRefused);
        ++state->nextNotification;
        // Marks the row as one whose periods may be rewritten; the demo's rows keep the periods
        // they came with.
        state->sentNotificationIds.insert(made->value("id", ""));
        state->rows.store(state->sentNotifications["rows"], *made);
        return state->answer(Reply::json({{"returnCode", "0"}, {"returnMsg", ""}}));
    });
    server.route("GET", "/port/myoffice/notificationRecord", [state](const RecordedRequest& request) {
        std::lock_guard lock(state->mu);
        // A notification sent is today's ("0") on the server's day of its
        // send only; then the week's ("1") for seven days; then the month's.
        const std::string today = (state->now.empty() ? localTimeText("%Y-%m-%d %H:%M") : state->now).substr(0, 10);
        // Rewritten in the kept rows at each listing, before ListRoutes::answer reads them. A row
        // created on 1 May has "0,1,2" that day, "1,2" from 2 to 8 May and "2" from 9 May.
        for (auto& row : state->sentNotifications["rows"])
            if (row.is_object() && state->sentNotificationIds.count(row.value("id", ""))) {
                const int days = sentOfficeDaysBetween(row.value("createdt", ""), today);
                row["Periods"] = days == 0 ? "0,1,2" : days <= 7 ? "1,2" : "2";
            }
        Reply reply = ListRoutes::answer(state->sentNotifications, request);
        state->rows.looked(state->sentNotifications["rows"]);
        return reply;
    });
    return self;
}

nlohmann::json SentOfficeRecords::complaints() const {
    std::lock_guard lock(state_->mu);
    return state_->rows.held(state_->complaints);
}

nlohmann::json SentOfficeRecords::checkIns() const {
    std::lock_guard lock(state_->mu);
    return state_->rows.held(state_->checkIns);
}

nlohmann::json SentOfficeRecords::notifications() const {
    std::lock_guard lock(state_->mu);
    nlohmann::json sent = nlohmann::json::array();
    // Those sent here, not the demo's own.
    for (const auto& r : state_->rows.held(state_->sentNotifications["rows"]))
        if (text(r, "id").rfind("S", 0) == 0 && std::atoi(text(r, "id").c_str() + 1) >= 101) sent.push_back(r);
    return sent;
}

// A second call before the next accepted record replaces the first reply; they do not queue.
void SentOfficeRecords::answerNext(Reply reply) {
    std::lock_guard lock(state_->mu);
    state_->answerNext = std::move(reply);
}

// One StoredRows object serves all three kinds of record, so the function is not tied to
// complaints, check-ins or notifications.
void SentOfficeRecords::keepAs(std::function<void(nlohmann::json& row)> reshape) {
    std::lock_guard lock(state_->mu);
    state_->rows.reshape = std::move(reshape);
}

void SentOfficeRecords::storeLate() {
    std::lock_guard lock(state_->mu);
    state_->rows.lateNext = true;
}

// The first ten characters are taken as the day, so the text has to begin as "yyyy-MM-dd". An
// empty string returns to the clock.
void SentOfficeRecords::setNow(std::string now) {
    std::lock_guard lock(state_->mu);
    state_->now = std::move(now);
}

// Adds one photo to three parallel lists kept as joined strings. The keys name the address, time
// and description lists in that order, and at() throws when fewer than three are given.
void SentOfficeRecords::addPhoto(nlohmann::json& row, const nlohmann::json& info, const std::vector<std::string>& keys,
                                 const std::string& separator, const PlatformServer& server) {
    std::string base = server.baseUrl();
    const std::string values[] = {base + "img/photo.jpg", text(info, "Imagetime"), text(info, "ImageDescription")};
    // The lists hold one item per photo: an empty list gets its first one
    // without a separator, as long as the address list is empty too.
    bool first = text(row, keys.at(0).c_str()).empty();
    for (std::size_t k = 0; k < 3; ++k) {
        std::string list = text(row, keys.at(k).c_str());
        row[keys[k]] = first ? values[k] : list + separator + values[k];
    }
}

// Attaches a photo to a record sent earlier. Type "2" looks among the complaints and "10" among
// the check-ins; another type, an unknown id or a demo row changes nothing. The id must match
// exactly, including the blank in "C 1202", and each kind joins its lists with its own separator.
void SentOfficeRecords::takePhoto(const RecordedRequest& request) {
    auto info = nlohmann::json::parse(request.param("info"), nullptr, false);
    if (!info.is_object()) return;
    std::string type = text(info, "Type"), owner = text(info, "Serverid");
    std::lock_guard lock(state_->mu);
    if (type == "2") {
        for (auto& r : state_->complaints)
            if (text(r, "id") == owner) addPhoto(r, info, {"ImageUrl", "ImageTime", "ImageDescription"}, "Φ", *state_->server);
    } else if (type == "10") {
        for (auto& r : state_->checkIns)
            if (text(r, "id") == owner) addPhoto(r, info, {"PicUrl", "PicTime", "PicDescription"}, ",", *state_->server);
    }
}

}  // namespace peers
