/*
 * Keeps unit applications in memory and plays the server side of sending, listing and approving
 * them. install reads the demo rows and type names into one State, then registers handlers that
 * share it and lock its mutex for each request. A posted application is appended to the sent list
 * and answered with its id; photo uploads naming that id are attached through the ImageRoutes
 * callback. The list is built anew for each request from the sent applications, the demo records
 * and the changed statuses, so an approval touches only the status map.
 */
#include "peers/UnitApplications.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>

#include "peers/DemoPhotos.h"
#include "peers/ImageRoutes.h"
#include "peers/PlatformServer.h"
#include "peers/SupervisionRoutes.h"

namespace peers {

namespace {

// Start of a value that stands for an age. The digits after it are read with atol, which stops at
// the first other character.
constexpr const char* kDaysAgo = "{{days-ago:";

// Local time, not UTC. The 19 characters and their terminator fit the buffer.
std::string localTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

// Gives "" for a non-object, a missing key or a value that is not a string, so a failed parse can
// be passed in unchecked. A number is not converted: "Type": 8 reads as "", while "Type": "8"
// reads as "8".
std::string text(const nlohmann::json& object, const std::string& key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// A demo record as listed: its server mark and its age filled in.
nlohmann::json dated(nlohmann::json record, const std::string& base, std::time_t now) {
    // The record is a copy, so the stored one keeps its marks and its age is counted afresh from
    // the time of each request.
    for (auto& [key, value] : record.items()) {
        if (!value.is_string()) continue;
        std::string v = value.get<std::string>();
        replaceAll(v, PlatformServer::kServerMark, base);
        if (v.rfind(kDaysAgo, 0) == 0) {
            // That day, at an office hour of the record's own: the same on every fetch.
            long days = std::atol(v.c_str() + std::strlen(kDaysAgo));
            // Only the date of this moment is kept; the time of day is overwritten below. For 10
            // days the hour is 9 + 10 % 8 = 11 and the minute 170 % 60 = 50, giving 11:50:00. For
            // ages from 0 up, the hour stays between 9 and 16.
            std::time_t then = now - days * 86400L;
            std::tm tm{};
            localtime_r(&then, &tm);
            tm.tm_hour = 9 + static_cast<int>(days % 8);
            tm.tm_min = static_cast<int>(days * 17 % 60);
            tm.tm_sec = 0;
            char out[32];
            std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
            v = out;
        }
        value = v;
    }
    return record;
}

// The path after "/port/requestschanged/", cut at every "/" (empty pieces kept, a last "/" dropped).
std::vector<std::string> pieces(const std::string& path) {
    // The prefix is cut by its length without being compared, so the path must come from a route
    // below it. "/port/requestschanged/demo/AddRequest/" gives "demo" and "AddRequest". The result
    // holds at least one piece, possibly empty, which lets the commit handler take the first one
    // unchecked.
    static const std::string prefix = "/port/requestschanged/";
    std::string rest = path.size() > prefix.size() ? path.substr(prefix.size()) : std::string();
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::vector<std::string> out;
    std::size_t from = 0;
    for (auto at = rest.find('/'); at != std::string::npos; at = rest.find('/', from)) {
        out.push_back(rest.substr(from, at - from));
        from = at + 1;
    }
    out.push_back(rest.substr(from));
    return out;
}

// A file that is absent or malformed gives an empty array instead of an exception, so install
// carries on without that demo data.
nlohmann::json readRoutes(const std::string& file) {
    std::ifstream in(file);
    auto routes = nlohmann::json::parse(in, nullptr, false);
    return routes.is_array() ? routes : nlohmann::json::array();
}

// Reply without rows: code "0" reports success, "1" a refusal with its reason.
Reply envelope(const std::string& code, const std::string& message) {
    return Reply::json({{"returnCode", code}, {"returnMsg", message}});
}

}  // namespace

// Handlers hold this through a shared_ptr, so it lives as long as any of them does, even after the
// UnitApplications object is gone. The area rows, demo records and type names are filled before
// the routes exist and only read afterwards; the rest changes under the mutex.
struct UnitApplications::State {
    mutable std::mutex mu;
    nlohmann::json areaRows = nlohmann::json::array();
    nlohmann::json stored = nlohmann::json::array();  // the demo records, marks unfilled
    nlohmann::json typeNames = nlohmann::json::object();  // unit type id -> name
    std::vector<Application> sent;                        // oldest first
    std::map<std::string, std::string> sentTimes;         // applyno -> time of arrival
    std::map<std::string, std::string> statuses;          // applyno -> changed status
    std::map<int, std::string> demoPictures;
    int next = 1;  // after the stored ones (see install)
    int commitRequests = 0;  // applications accepted, repeats included
    bool stallNext = false;
    bool ignoreRepeats = false;
};

// Builds the row from the application as sent. A type id without a known name is shown as the id
// itself; the check comes first because a const JSON object must hold the key that [] asks for.
// The status is the pending one here, and the list handler puts a changed status over it.
nlohmann::json UnitApplications::row(const Application& a, const nlohmann::json& typeNames, const std::string& base,
                                     const std::string& now) {
    std::string type = text(a.info, "unittype");
    std::string typeName = typeNames.contains(type) ? typeNames[type].get<std::string>() : type;
    std::string pictures = base + "/img/applications/" + a.id;
    std::string imgurl;
    for (std::size_t i = 0; i < a.photos.size(); ++i)
        imgurl += (i ? "," : "") + pictures + "-" + std::to_string(i + 1) + ".jpg";
    // "id" is the one inside the sent JSON, not the id given by the reply; that one appears in
    // "applyno" and the picture names. For id 1008 with two photos, "imgurl" lists 1008-1.jpg and
    // 1008-2.jpg, joined by a comma.
    return {{"applyno", a.applyno},
            {"quxian", text(a.info, "quxian")},
            {"jiedao", text(a.info, "Jiedao")},
            {"shequ", text(a.info, "shequ")},
            {"unitname", text(a.info, "unitname")},
            {"sitename", text(a.info, "sitename")},
            {"unitaddress", text(a.info, "unitaddress")},
            {"unittype", typeName},
            {"unitcontact", text(a.info, "unitcontact")},
            {"touchno", text(a.info, "touchno")},
            {"beizhu", text(a.info, "beizhu")},
            {"applypeople", SupervisionRoutes::personName(a.account)},
            {"applytime", now},
            {"applyfettle", "待处理"},
            {"id", text(a.info, "id")},
            {"pmturl", a.sitePlan.empty() ? std::string() : pictures + "-plan.jpg"},
            {"imgurl", imgurl},
            {"siteid", text(a.info, "siteid")}};
}

// The order matters: the demo data must be read before the routes are added, since the number of
// the next application depends on the stored ones.
std::shared_ptr<UnitApplications> UnitApplications::install(PlatformServer& server, const std::string& dataDir,
                                                            std::shared_ptr<ImageRoutes> images) {
    auto self = std::make_shared<UnitApplications>();
    auto state = self->state_ = std::make_shared<State>();
    self->images_ = images ? images : ImageRoutes::install(server);
    for (const auto& r : readRoutes(dataDir + "/routes/units-applications.json")) {
        if (!r.is_object() || !r.contains("body")) continue;
        const auto& rows = r["body"].value("returnStatus", nlohmann::json::array());
        std::string path = r.value("path", "");
        // Rows of the path with "AddRequest" are the area rows. Any other entry's rows become the
        // demo records, a later entry replacing an earlier one.
        if (path.find("AddRequest") != std::string::npos) state->areaRows = rows;
        else state->stored = rows;
    }
    // A new application's number follows the stored ones'.
    for (const auto& r : state->stored) {
        // With "SQ1007" as the highest stored number, the next application gets 1008. Numbers
        // without the "SQ" prefix are passed over.
        std::string no = text(r, "applyno");
        if (no.size() > 2 && no.rfind("SQ", 0) == 0) state->next = std::max(state->next, std::atoi(no.c_str() + 2) + 1);
    }
    for (const auto& r : readRoutes(dataDir + "/routes/login.json")) {
        // The first login reply with a "returnStatus5" supplies the type names; later ones are not
        // read.
        if (!r.is_object() || !r.contains("body") || !r["body"].contains("returnStatus5")) continue;
        for (const auto& t : r["body"]["returnStatus5"])
            if (t.is_object()) state->typeNames[text(t, "id")] = text(t, "name");
        break;
    }
    // The address is taken once, at install. Its last "/" goes because the picture paths added to
    // it begin with one.
    std::string base = server.baseUrl();
    if (!base.empty() && base.back() == '/') base.pop_back();

    server.route("GET", "/port/requestschanged/*", [state, base](const RecordedRequest& request) {
        auto p = pieces(request.path);
        std::lock_guard lock(state->mu);
        if (p.size() == 2 && p[1] == "AddRequest")
            return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", state->areaRows}});
        // "0/demo/Detail/SQ1008/12//" still gives six pieces, the last one empty, as only one
        // closing "/" is dropped.
        if (p.size() == 6 && p[2] == "Detail") {
            // result, account, "Detail", applyno, id, siteid
            if (p[0] != "0" && p[0] != "1") return envelope("1", "审核结果无效");
            const std::string& applyno = p[3];
            bool known = false;
            std::string status = "待处理";
            for (const auto& a : state->sent) known = known || a.applyno == applyno;
            for (const auto& r : state->stored)
                if (text(r, "applyno") == applyno) {
                    known = true;
                    status = text(r, "applyfettle");
                }
            if (!known) return envelope("1", "申请不存在");
            // A status changed here outranks the stored one, so a second decision on the same
            // application is refused.
            if (auto it = state->statuses.find(applyno); it != state->statuses.end()) status = it->second;
            if (status != "待处理") return envelope("1", "该申请已处理");
            state->statuses[applyno] = p[0] == "0" ? "通过" : "未通过";
            return envelope("0", "审核成功");
        }
        if (p.size() != 1 || p[0].empty()) return envelope("1", "请求地址错误");
        nlohmann::json rows = nlohmann::json::array();
        std::time_t now = std::time(nullptr);
        // Sent applications are held oldest first, so walking backwards puts the newest on top.
        for (auto it = state->sent.rbegin(); it != state->sent.rend(); ++it)
            rows.push_back(row(*it, state->typeNames, base, state->sentTimes[it->applyno]));
        for (const auto& r : state->stored) rows.push_back(dated(r, base, now));
        // Done last, over sent and demo rows alike, as neither kind is altered by an approval.
        for (auto& r : rows)
            if (auto it = state->statuses.find(text(r, "applyno")); it != state->statuses.end())
                r["applyfettle"] = it->second;
        return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", rows}});
    });

    server.route("POST", "/port/requestschanged/*/AddCommit", [state](const RecordedRequest& request) {
        auto info = nlohmann::json::parse(request.param("info"), nullptr, false);
        if (!info.is_object()) return envelope("1", "申请数据格式错误");
        std::lock_guard lock(state->mu);
        // Counted before the checks for repeats but after the format check, so malformed requests
        // are left out.
        ++state->commitRequests;
        // The same application again before any of its photos came (its
        // sender never heard the answer): the same application, the same id.
        std::string account = pieces(request.path)[0];
        // Account, JSON and site plan must all be equal. Once a photo is attached, the same
        // content counts as a new application, unless repeats are ignored below.
        for (const auto& sent : state->sent)
            if (sent.account == account && sent.info == info && sent.sitePlan == request.body && sent.photos.empty())
                return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"id", sent.id}});
        if (state->ignoreRepeats)
            for (const auto& sent : state->sent)
                if (sent.account == account && text(sent.info, "unitname") == text(info, "unitname") &&
                    text(sent.info, "id") == text(info, "id"))
                    return Reply::json({{"returnCode", "0"}, {"returnMsg", "重复提交，已忽略"}, {"id", sent.id}});
        Application a;
        a.info = info;
        a.account = account;
        // The number serves twice: 1008 gives id "1008" and applyno "SQ1008".
        a.id = std::to_string(state->next++);
        a.applyno = "SQ" + a.id;
        a.sitePlan = request.body;
        state->sentTimes[a.applyno] = localTime(std::time(nullptr));
        state->sent.push_back(a);
        Reply stored = Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"id", a.id}});
        // The application is already kept at this point, so sending it again finds it above. The
        // flag works once, and a recognised repeat does not use it up.
        if (state->stallNext) {
            state->stallNext = false;
            return Reply::stall(std::move(stored));
        }
        return stored;
    });

    // Runs for accepted photo uploads of every type and picks out type "8". A "Serverid" that
    // matches no application changes nothing.
    self->images_->setAccepted([state](const RecordedRequest& request) {
        auto info = nlohmann::json::parse(request.param("info"), nullptr, false);
        if (text(info, "Type") != "8") return;
        std::lock_guard lock(state->mu);
        for (auto& a : state->sent) {
            if (a.id != text(info, "Serverid")) continue;
            // Counted before the comparison, so this can exceed the number of photos kept. Photos
            // are compared by their bytes alone, whatever their description.
            ++a.photoRequests;
            // A photo sent again (its sender never heard the answer) is kept once.
            bool again = std::any_of(a.photos.begin(), a.photos.end(), [&](const Photo& p) { return p.jpeg == request.body; });
            if (!again) a.photos.push_back({text(info, "ImageDescription"), text(info, "Imagetime"), request.body});
        }
    });

    server.route("GET", "/img/applications/*", [state](const RecordedRequest& request) {
        std::string name = request.path.substr(std::string("/img/applications/").size());
        std::lock_guard lock(state->mu);
        if (name.rfind("demo-", 0) == 0) {
            // "demo-3.png" gives 3, and the generator counts from 0, so it is asked for picture 2.
            // Each picture is made on its first request and then kept.
            int n = std::atoi(name.c_str() + 5);
            if (n < 1 || n > 6) return Reply::text("no such picture", "text/plain; charset=utf-8", 404);
            auto& png = state->demoPictures[n];
            if (png.empty()) png = DemoPhotos::png(n - 1, 480, 360);
            return Reply::text(png, "image/png");
        }
        // Names are built the same way as in row and compared whole: "1008-2.jpg" is the second
        // photo of application 1008.
        for (const auto& a : state->sent) {
            if (name == a.id + "-plan.jpg" && !a.sitePlan.empty()) return Reply::text(a.sitePlan, "image/jpeg");
            for (std::size_t i = 0; i < a.photos.size(); ++i)
                if (name == a.id + "-" + std::to_string(i + 1) + ".jpg") return Reply::text(a.photos[i].jpeg, "image/jpeg");
        }
        return Reply::text("no such picture", "text/plain; charset=utf-8", 404);
    });
    return self;
}

void UnitApplications::stallNextCommit() {
    std::lock_guard lock(state_->mu);
    state_->stallNext = true;
}

void UnitApplications::setIgnoreRepeats(bool on) {
    std::lock_guard lock(state_->mu);
    state_->ignoreRepeats = on;
}

int UnitApplications::commitRequests() const {
    std::lock_guard lock(state_->mu);
    return state_->commitRequests;
}

// Returns a copy made under the lock; photos that arrive later do not show in it.
std::vector<UnitApplications::Application> UnitApplications::applications() const {
    std::lock_guard lock(state_->mu);
    return state_->sent;
}

}  // namespace peers
