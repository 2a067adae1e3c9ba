/*
 * Plays the supervision half of the platform server: it hands out open tasks, takes in committed
 * records and their photos, and reads them back as history and detail. A task starts on its
 * account's list, built on first use; commit() moves it to recordTasks_ and stores the form under
 * the same id in records_, and photo() then fills that record's image lists. history(), detail()
 * and performed() join the two maps by id. State is shared under mu_, which request handlers and
 * test setters both take. An armed fault is used up by whichever faultable request comes next.
 */
#include "peers/SupervisionRoutes.h"

#include <algorithm>
#include <ctime>

#include "os/MD5.h"
#include "peers/InspectionFindings.h"

namespace peers {

namespace {

// The reply shape of a success: returnCode "0" with the payload, a list or an object, under
// returnStatus.
nlohmann::json envelope(const nlohmann::json& rows) {
    return {{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", rows}};
}

// Trailing slashes are cut first, so "/onlinework/demo/" and "/onlinework/demo" both give "demo".
// Without a slash the whole text comes back, and a path of slashes only gives "".
std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (!p.empty() && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A "," list of the form ("" is no item).
std::vector<std::string> splitList(const std::string& text) {
    // The empty text is caught here so that a record without photos gives no places rather than
    // one blank one.
    return text.empty() ? std::vector<std::string>{} : InspectionFindings::split(text, ",");
}

// std::stoi throws on text that does not start with a number and on one out of range; both end in
// the fallback, so a bad "page" cannot break a request.
int intParam(const RecordedRequest& r, const std::string& name, int fallback) {
    try {
        return r.hasParam(name) ? std::stoi(r.param(name)) : fallback;
    } catch (...) {
        return fallback;
    }
}

}  // namespace

// "yyyy-MM-dd" arithmetic of the demo dates.
std::string SupervisionRoutes::addDays(const std::string& day, int days) {
    // mktime does the calendar work by normalising a day outside its month: "2024-01-30" plus 3
    // becomes January 33 and comes out as "2024-02-02". Negative counts work the same way. Text
    // that does not parse as three numbers is returned unchanged.
    std::tm tm{};
    if (std::sscanf(day.c_str(), "%d-%d-%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3) return day;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_mday += days;
    // Noon leaves room on both sides, so a clock change of an hour cannot push the result into a
    // neighbouring day.
    tm.tm_hour = 12;
    std::mktime(&tm);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    return out;
}

std::string SupervisionRoutes::localToday() { return localTimeText("%Y-%m-%d"); }

// temporaryTask() gives this unit a fixed name instead of looking for one in a record.
const char* const SupervisionRoutes::kUnitWithoutTasks = "U099";

// Builds the list from its arguments and the fixed table alone, so the same account and day give
// the same tasks again. temporaryTask() uses the first one as a template and demoHistory() takes
// the unit names from it.
std::vector<nlohmann::json> SupervisionRoutes::demoTasks(const std::string& account, const std::string& today) {
    struct Demo {
        const char* unit;
        const char* unitId;
        const char* result;
        int due;  // days from today
        const char* checkType;
    };
    // The demo's own units (their records and history are the unit routes').
    const Demo demos[] = {
        {"滨江大厦", "U0001", "待检查", 1, "日常检查"},
        {"滨江大厦", "U0001", "责令限期改正", 2, "复查"},
        {"锦城广场", "U0002", "待检查", 12, "专项检查"},
        {"锦城广场", "U0002", "检查合格", 20, "日常检查"},
        {"草市街小学", "U0007", "不合格", 15, "日常检查"},
        {"草市街小学", "U0007", "责令当场改正", 18, "专项检查"},
        {"浆洗街医院", "U0010", "依法实施处罚", 25, "日常检查"},
        {"浆洗街医院", "U0010", "过期未作业", -3, "日常检查"},
        {"春熙电影院", "U0017", "过期未复查", -1, "复查"},
        {"春熙电影院", "U0017", "待检查", 30, "夜间检查"},
        {"草市仓储中心", "U0018", "改正后合格", 40, "复查"},
        {"草市仓储中心", "U0018", "待检查", 45, "日常检查"},
    };
    std::vector<nlohmann::json> out;
    int n = 0;
    for (const Demo& d : demos) {
        // The unit as its record tells it.
        const nlohmann::json& unit = InspectionFindings::unit(d.unitId);
        // Numbering starts at 1 and follows the table, so the ids for "demo" run from "demo-01" to
        // "demo-12".
        ++n;
        char id[32];
        std::snprintf(id, sizeof id, "%s-%02d", account.c_str(), n);
        // Dates hang on `today`, which keeps the overdue rows overdue on whatever day the demo
        // runs: with "2024-05-10" a due of -3 gives a Lasttime of "2024-05-07".
        out.push_back({{"TaskId", id},
                       {"TaskTime", addDays(today, -7)},
                       {"Lasttime", addDays(today, d.due)},
                       {"WorkContent", InspectionFindings::kChecklist},
                       {"Content", ""},
                       {"CheckType", d.checkType},
                       {"Community", unit.value("Community", "")},
                       {"UnitType", unit.value("Unittype", "")},
                       {"NetworkingUnits", d.unit},
                       {"UnitAddress", unit.value("Unitaddress", "")},
                       {"InspectionResults", d.result},
                       {"UnitId", d.unitId},
                       {"Longitude", unit.value("fLongitude", "")},
                       {"Latitude", unit.value("fLatitude", "")},
                       {"Dangchang", "0"},
                       {"Qixian2", "0"},
                       {"Zhongda", "0"},
                       {"Fucha", "0"},
                       {"Yijian", "0"},
                       {"Chufa", "0"},
                       {"EditText_num", "0"},
                       {"Status", ""},
                       {"UserName", account}});
    }
    return out;
}

// The caller owns the returned object and must keep it for as long as the routes should answer,
// since the server's handlers hold only weak references.
std::shared_ptr<SupervisionRoutes> SupervisionRoutes::install(PlatformServer& server) {
    auto routes = std::shared_ptr<SupervisionRoutes>(new SupervisionRoutes());
    routes->today_ = localToday();
    std::weak_ptr<SupervisionRoutes> weak = routes;
    // Wraps a member function as a handler. The locked pointer keeps the object alive for the
    // length of the call; once the owner has let go, requests get returnCode "1".
    auto bind = [weak](Reply (SupervisionRoutes::*fn)(const RecordedRequest&)) {
        return [weak, fn](const RecordedRequest& r) {
            auto self = weak.lock();
            return self ? ((*self).*fn)(r) : Reply::json({{"returnCode", "1"}, {"returnMsg", "gone"}});
        };
    };
    // A plain pointer that base() follows later, so the server has to outlive these routes.
    routes->host_ = &server;
    server.route("GET", "/port/mytask/onlinework/*", bind(&SupervisionRoutes::taskList));
    server.route("POST", "/port/mytask/onlinework*", bind(&SupervisionRoutes::commit));
    server.route("GET", "/port/fireinmation/GetJdcfgitem*", bind(&SupervisionRoutes::temporaryTask));
    // The upload address is shared with other forms; photo() passes on what is not its own.
    server.route("POST", "/port/ImageUpload*", bind(&SupervisionRoutes::photo));
    server.route("GET", "/supervision/photo/*", [weak](const RecordedRequest& r) {
        auto self = weak.lock();
        if (!self) return Reply::text("", "text/plain", 404);
        std::lock_guard lock(self->mu_);
        // atoi stops at the first non-digit, so "3.jpg" is photo 3. A name without a leading
        // number gives 0 and ends in the 404 below, as numbers start at 1.
        int n = std::atoi(lastComponent(r.path).c_str());
        if (n < 1 || n > static_cast<int>(self->photos_.size())) return Reply::text("no photo", "text/plain", 404);
        return Reply::text(self->photos_[n - 1].bytes, "image/jpeg");
    });
    server.route("GET", "/port/mytask/getworkdata*", bind(&SupervisionRoutes::history));
    // Fixed choices for the history filters; the handler touches no state and so needs neither the
    // object nor the lock.
    server.route("GET", "/ad/SupervisionHistoryListActivity/init*", [](const RecordedRequest&) {
        nlohmann::json cells = nlohmann::json::array();
        for (const char* c : {"红星社区", "东风社区", "浆洗社区", "玉林北社区", "玉林南社区"}) cells.push_back({{"name", c}});
        nlohmann::json results = nlohmann::json::array();
        for (const char* r : {"检查合格", "责令限期改正", "责令当场改正", "依法实施处罚", "不合格", "改正后合格"})
            results.push_back({{"name", r}});
        return Reply::json(envelope({{"Community", cells}, {"InspectionResults", results}}));
    });
    server.route("GET", "/jd/dcxc/TaskDetail*", bind(&SupervisionRoutes::detail));
    return routes;
}

// Dropping the lists makes accountTasks() rebuild them around the new day. Lists given through
// setTasks() go too, so call this first. Records and photos stay.
void SupervisionRoutes::setToday(const std::string& day) {
    std::lock_guard lock(mu_);
    today_ = day;
    tasks_.clear();
}

// There is one fault slot for all routes: a new call replaces what is left of the earlier one, and
// a count of 0 or less disarms it.
void SupervisionRoutes::setFault(Fault fault, int count) {
    std::lock_guard lock(mu_);
    fault_ = fault;
    faultCount_ = count;
}

// Turned into an absolute position among the accepted uploads: after 4 of them, nth 2 arms
// position 6. Zero or less disarms. It works once, so a retry of the refused photo gets through.
void SupervisionRoutes::refusePhoto(int nth) {
    std::lock_guard lock(mu_);
    refusePhotoAt_ = nth > 0 ? photoCount_ + nth : 0;
}

void SupervisionRoutes::setIgnoreRepeats(bool on) {
    std::lock_guard lock(mu_);
    ignoreRepeats_ = on;
}

// Counts like refusePhoto() but stays armed: a dropped upload gives its position back, so the next
// attempt meets the same limit, until a call with 0 lifts it.
void SupervisionRoutes::dropPhotosFrom(int nth) {
    std::lock_guard lock(mu_);
    dropPhotosAt_ = nth > 0 ? photoCount_ + nth : 0;
}

// Call with mu_ held, and use the reference only while holding it. The demo list is made on the
// first look; an account already given an empty list keeps it empty.
std::vector<nlohmann::json>& SupervisionRoutes::accountTasks(const std::string& account) {
    auto it = tasks_.find(account);
    if (it == tasks_.end()) it = tasks_.emplace(account, demoTasks(account, today_)).first;
    return it->second;
}

std::vector<nlohmann::json> SupervisionRoutes::tasks(const std::string& account) {
    std::lock_guard lock(mu_);
    return accountTasks(account);
}

// An empty list is kept as such, which is the way to have an account without open tasks.
void SupervisionRoutes::setTasks(const std::string& account, std::vector<nlohmann::json> tasks) {
    std::lock_guard lock(mu_);
    tasks_[account] = std::move(tasks);
}

std::map<std::string, nlohmann::json> SupervisionRoutes::records() {
    std::lock_guard lock(mu_);
    return records_;
}

// Counts each stored commit, so a repeated id raises it again although records_ keeps one entry
// per id. Repeats that are ignored do not count.
int SupervisionRoutes::commits() {
    std::lock_guard lock(mu_);
    return commits_;
}

std::vector<SupervisionRoutes::Photo> SupervisionRoutes::photos() {
    std::lock_guard lock(mu_);
    return photos_;
}

// Counts accepted uploads, including a repeated picture that was not stored a second time.
// Faulted, dropped and refused ones are taken off again.
int SupervisionRoutes::photoUploads() {
    std::lock_guard lock(mu_);
    return photoCount_;
}

std::vector<nlohmann::json> SupervisionRoutes::performed() {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::json> out;
    for (const auto& [id, record] : records_) {
        // The form does not supply the unit here; it comes from the task saved at commit. A record
        // whose id was on no list has no saved task and shows blank unit fields.
        auto task = recordTasks_.count(id) ? recordTasks_[id] : nlohmann::json::object();
        out.push_back({{"TaskId", id},
                       {"NetworkingUnits", task.value("NetworkingUnits", "")},
                       {"UnitId", task.value("UnitId", "")},
                       {"Community", task.value("Community", "")},
                       {"InspectionResults", record.value("Jieguo", "")},
                       {"CheckType", record.value("CheckType", task.value("CheckType", ""))},
                       {"CheckContact", personName(record.value("Name", ""))},
                       {"CheckTime", today_}});
    }
    return out;
}

std::string SupervisionRoutes::personName(const std::string& account) {
    // The demo accounts' people, as their logins name them: a record names
    // the inspector, not the account that sent it.
    static const std::map<std::string, std::string> people = {
        {"demo", "演示用户"}, {"xwg", "李小网"}, {"zwg", "王中网"}, {"dwg", "张大网"}, {"center", "赵中心"}, {"snap", "钱抓拍"}};
    auto it = people.find(account);
    // An account not in the table stands for itself, so a record is never left without a contact
    // because of an unknown login.
    return it == people.end() ? account : it->second;
}

// Empty until install() has set the host. Callers rely on the trailing slash: photo() appends a
// path directly, history() cuts the slash off.
std::string SupervisionRoutes::base() const { return host_ ? host_->baseUrl() : std::string(); }

// Call with mu_ held. Uses up one of the armed requests and leaves `fault` untouched when it
// returns false, so read it only after true or initialise it first.
bool SupervisionRoutes::takeFault(Fault& fault) {
    if (faultCount_ <= 0 || fault_ == Fault::None) return false;
    fault = fault_;
    if (--faultCount_ == 0) fault_ = Fault::None;
    return true;
}

// Turns a fault into its reply; `normal` is used only for the stalls and for no fault.
Reply SupervisionRoutes::faulty(Fault fault, Reply normal) {
    switch (fault) {
        case Fault::RefuseCommit:
            return Reply::json({{"returnCode", "1"}, {"returnMsg", "提交被拒绝"}});
        case Fault::Stall:
        case Fault::StoreThenStall:
            // Both stalls look the same to the client. The difference lies in commit(), which
            // stores the record for StoreThenStall and not for Stall.
            return Reply::stall(std::move(normal));
        case Fault::Drop:
            return Reply::drop();
        case Fault::NotJson:
            return Reply::text("<html>busy</html>", "text/html");
        case Fault::EmptyStatus:
            // A well-formed success with nothing in it, unlike NotJson, which breaks the parsing
            // itself.
            return Reply::json(envelope(nlohmann::json::array()));
        case Fault::StoreNoEnvelope:
            return Reply::json({{"status", "ok"}, {"returnMsg", "成功"}});
        case Fault::None:
            break;
    }
    return normal;
}

Reply SupervisionRoutes::taskList(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    // The normal reply is built before the fault is drawn because a stall needs it.
    Reply normal = Reply::json(envelope(accountTasks(lastComponent(r.path))));
    Fault fault;
    return takeFault(fault) ? faulty(fault, normal) : normal;
}

// Order matters here: the fault decides first whether anything is stored, then the form is
// checked, then repeats, and only then does state change. A request that fails an earlier step
// leaves records and lists as they were.
Reply SupervisionRoutes::commit(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    Fault fault = Fault::None;
    bool stores = true;
    // These two faults store the record and spoil only the answer, so a client that retries sends
    // an id the server already has. The others return before the body is read.
    if (takeFault(fault)) stores = fault == Fault::StoreThenStall || fault == Fault::StoreNoEnvelope;
    if (!stores) return faulty(fault, Reply::json({{"returnCode", "0"}, {"returnMsg", ""}}));
    // With exceptions off, a malformed body gives a discarded value, which is not an object and
    // falls into the refusal below.
    nlohmann::json record = nlohmann::json::parse(r.body, nullptr, false);
    if (!record.is_object() || !record.contains("TaskId") || !record["TaskId"].is_string())
        return Reply::json({{"returnCode", "1"}, {"returnMsg", "记录格式错误"}});
    std::string id = record["TaskId"];
    // A repeat is answered as a success but changes nothing, so the first record and its photos
    // stay.
    if (ignoreRepeats_ && records_.count(id)) return Reply::json({{"returnCode", "0"}, {"returnMsg", "重复提交，已忽略"}});
    ++commits_;
    // Replaces a whole earlier record of that id, along with the ImageUrl that photo() had built
    // up in it; photo() notices the empty ImageUrl and starts its places afresh.
    records_[id] = record;
    // The task leaves its account's open list.
    for (auto& [account, list] : tasks_) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->value("TaskId", "") == id) {
                // Saved before the erase, as this copy is what later tells the unit, community and
                // address of the finished task.
                recordTasks_[id] = *it;
                list.erase(it);
                // The erase has invalidated the iterator, so this list is left at once; the outer
                // loop still visits the other accounts, which may hold the same id.
                break;
            }
        }
    }
    Reply stored = Reply::json({{"returnCode", "0"}, {"returnMsg", ""}});
    if (fault == Fault::StoreNoEnvelope) return faulty(fault, std::move(stored));
    return fault == Fault::StoreThenStall ? Reply::stall(std::move(stored)) : stored;
}

// Takes one picture as the body, with its description in the "info" parameter. Checks run from
// whose photo it is, through the armed failures, to the content.
Reply SupervisionRoutes::photo(const RecordedRequest& r) {
    // Other forms' photos share the address: theirs are another route's.
    nlohmann::json kind = nlohmann::json::parse(r.param("info"), nullptr, false);
    // Only an "info" that names another Type is passed on; an unreadable one stays and is refused
    // below.
    if (kind.is_object() && kind.contains("Type") && kind["Type"] != "6") return Reply::passOn();
    std::lock_guard lock(mu_);
    // Counted up front so that the armed positions can be compared with this upload; each failing
    // return below takes it back, which keeps positions counted in accepted photos.
    ++photoCount_;
    Fault fault;
    if (takeFault(fault)) {
        --photoCount_;
        return faulty(fault, Reply::json({{"returnCode", "0"}}));
    }
    if (dropPhotosAt_ && photoCount_ >= dropPhotosAt_) {
        --photoCount_;
        return Reply::drop();
    }
    if (refusePhotoAt_ && photoCount_ == refusePhotoAt_) {
        --photoCount_;
        refusePhotoAt_ = 0;
        return Reply::json({{"returnCode", "1"}, {"returnMsg", "图片被拒绝"}});
    }
    nlohmann::json info = nlohmann::json::parse(r.param("info"), nullptr, false);
    if (!info.is_object() || r.body.empty()) {
        --photoCount_;
        return Reply::json({{"returnCode", "1"}, {"returnMsg", "图片信息错误"}});
    }
    // Missing keys and values that are not strings read as "", so the comparisons below need no
    // checks of their own.
    auto text = [&](const char* key) { return info.contains(key) && info[key].is_string() ? info[key].get<std::string>() : ""; };
    if (text("Type") == "6") {
        std::string owner = text("Serverid");
        // The key is the task plus the hash of the bytes: the same picture sent twice for one task
        // is stored once, while for two tasks it is stored twice. The repeat still gets a success
        // reply.
        if (photoKeys_.insert(owner + "/" + os::MD5::hexLower(r.body)).second) {
            photos_.push_back({owner, text("ImageDescription"), text("Imagetime"), r.body});
            // Taken after the push, so the number is 1-based and fits the photo route, which reads
            // index n - 1.
            std::string url = base() + "supervision/photo/" + std::to_string(photos_.size()) + ".jpg";
            auto it = records_.find(owner);
            if (it != records_.end()) {
                // The photos come last first: each takes the place of its
                // description and time in the form's lists, which the record
                // brought (a photo the lists do not name goes after them).
                auto& places = photoPlaces_[owner];
                // Also catches a record that was committed anew: its places from before would
                // point into the replaced lists.
                if (it->second.value("ImageUrl", "").empty()) places.clear();  // the record's first photo
                if (places.empty()) {
                    auto descriptions = splitList(it->second.value("ImageDescription", ""));
                    auto times = splitList(it->second.value("Imagetime", ""));
                    // Runs to the longer of the two lists and pads the other: descriptions "a,b"
                    // with the single time "t1" give the places (a, t1) and (b, "").
                    for (std::size_t i = 0; i < descriptions.size() || i < times.size(); ++i)
                        places.push_back({i < descriptions.size() ? descriptions[i] : "", i < times.size() ? times[i] : "", ""});
                }
                // Only places still without a url match, so two photos with equal description and
                // time fill two places one after the other.
                auto place = std::find_if(places.begin(), places.end(), [&](const PhotoPlace& p) {
                    return p.url.empty() && p.description == text("ImageDescription") && p.time == text("Imagetime");
                });
                if (place == places.end()) place = places.insert(places.end(), {text("ImageDescription"), text("Imagetime"), ""});
                place->url = url;
                // The three lists are rebuilt from the filled places only, so entry n of each
                // belongs to the same photo. With places a, b, c of which c and then a have
                // arrived, the descriptions read "a,c".
                std::string urls, descriptions, times;
                for (const auto& p : places)
                    if (!p.url.empty()) {
                        // Decided on the urls because they are never blank; a blank first
                        // description would otherwise lose its comma and shift the list.
                        const char* sep = urls.empty() ? "" : ",";
                        urls += sep + p.url;
                        descriptions += sep + p.description;
                        times += sep + p.time;
                    }
                it->second["ImageUrl"] = urls;
                it->second["ImageDescription"] = descriptions;
                it->second["Imagetime"] = times;
            }
        }
    }
    return Reply::json({{"returnCode", "0"}, {"returnMsg", ""}});
}

// Offers one made-up task for the unit in "id2", or an empty list without one. The task is not put
// on the account's open list.
Reply SupervisionRoutes::temporaryTask(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    Fault fault;
    std::string unit = r.param("id2");
    nlohmann::json rows = nlohmann::json::array();
    if (!unit.empty()) {
        // The first demo task supplies the dates, checklist and form fields; the unit's own data
        // is laid over it below.
        auto task = demoTasks(r.param("name"), today_)[0];
        // The id depends on the unit alone, so asking twice for "U0001" gives "tmp-U0001" both
        // times.
        task["TaskId"] = "tmp-" + unit;
        task["UnitId"] = unit;
        // The unit as its record tells it; a unit the demo has no record of
        // keeps only its id.
        const nlohmann::json& record = InspectionFindings::unit(unit);
        task["NetworkingUnits"] = unit == kUnitWithoutTasks ? "新建小区物业" : record.value("Unitname", unit);
        task["UnitAddress"] = record.value("Unitaddress", "");
        task["UnitType"] = record.value("Unittype", "");
        task["Community"] = record.value("Community", "");
        task["Latitude"] = record.value("fLatitude", "");
        task["Longitude"] = record.value("fLongitude", "");
        task["CheckType"] = "临时检查";
        rows.push_back(task);
    }
    Reply normal = Reply::json(envelope(rows));
    return takeFault(fault) ? faulty(fault, normal) : normal;
}

// Fixed rows that depend only on the day, so detail() can find again by id what history() listed.
std::vector<nlohmann::json> SupervisionRoutes::demoHistory(const std::string& today) {
    const char* results[] = {"检查合格", "责令限期改正", "责令当场改正", "依法实施处罚", "不合格", "改正后合格"};
    // The units of the demo's tasks, by id: the history is of the same units.
    std::map<std::string, std::string> units;
    // The account only shapes the task ids, which are not used here, so "" will do.
    for (const auto& task : demoTasks("", today)) units[task.value("UnitId", "")] = task.value("NetworkingUnits", "");
    std::vector<nlohmann::json> rows;
    for (int i = 0; i < 24; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "H%03d", i + 1);
        static const char* const ids[] = {"U0001", "U0002", "U0007", "U0010", "U0017", "U0018"};
        // Unit and result share the index, so each unit keeps one result throughout. Row i = 7 is
        // "H008": unit U0002, the second result, a 日常检查, eight days before today.
        const std::string unitId = ids[i % 6];
        const char* result = results[i % 6];
        // Compared as std::string because two char pointers would compare addresses. Only rows
        // that did not pass carry a photo.
        bool photos = result != std::string("检查合格") && result != std::string("改正后合格");
        rows.push_back({{"TaskId", id},
                        {"NetworkingUnits", units[unitId]},
                        {"CheckType", (i / 6) % 2 ? "日常检查" : "复查"},
                        {"InspectionResults", result},
                        {"CheckContact", "演示检查员"},
                        {"CheckTime", addDays(today, -(i + 1)) + " 10:30:00"},
                        {"UnitId", unitId},
                        {"ImageUrl", photos ? "{{server}}/img/photo.jpg" : ""}});
    }
    return rows;
}

void SupervisionRoutes::addDetailSource(DetailSource source) {
    std::lock_guard lock(mu_);
    // Sources are asked in the order they were added, until one knows the id.
    sources_.push_back(std::move(source));
}

Reply SupervisionRoutes::history(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    // Performed inspections: the demo's own, then what was committed here.
    std::vector<nlohmann::json> rows = demoHistory(today_);
    for (const auto& [id, record] : records_) {
        auto task = recordTasks_.count(id) ? recordTasks_[id] : nlohmann::json::object();
        // Each record goes to the front, so committed ones stand before the demo's, and among them
        // the greatest id comes first.
        rows.insert(rows.begin(), nlohmann::json{{"TaskId", id},
                                   {"NetworkingUnits", task.value("NetworkingUnits", "")},
                                   {"CheckType", record.value("CheckType", "")},
                                   {"InspectionResults", record.value("Jieguo", "")},
                                   {"CheckContact", personName(record.value("Name", ""))},
                                   {"CheckTime", today_},
                                   {"UnitId", task.value("UnitId", "")},
                                   {"ImageUrl", record.value("ImageUrl", "")}});
    }
    // ".../getworkdata/<account>/<unit>": one unit's whole history.
    std::string rest = r.path.substr(r.path.find("getworkdata") + std::string("getworkdata").size());
    // The search starts at 1 to skip the slash before the account: "/demo/U0001" finds the slash
    // at 5 and yields "U0001". With the account alone there is no second slash and no unit filter.
    auto parts = rest.find('/', 1);
    std::string unit = parts == std::string::npos ? "" : rest.substr(parts + 1);
    while (!unit.empty() && unit.back() == '/') unit.pop_back();
    if (!unit.empty())
        std::erase_if(rows, [&](const nlohmann::json& row) { return row.value("UnitId", "") != unit; });
    // The filters add up: a row has to pass the unit, the result and the key, and an empty one
    // lets everything through.
    std::string result = r.param("InspectionResults");
    if (!result.empty() && result != "全部")
        std::erase_if(rows, [&](const nlohmann::json& row) { return row.value("InspectionResults", "") != result; });
    std::string key = r.param("Key");
    if (!key.empty())
        std::erase_if(rows, [&](const nlohmann::json& row) {
            return row.value("NetworkingUnits", "").find(key) == std::string::npos;
        });
    // Counted after filtering but before paging, so the totals cover the whole selection and not
    // just the page sent. A result such as 不合格 falls into none of the four.
    int counts[4] = {0, 0, 0, 0};
    for (const auto& row : rows) {
        std::string res = row.value("InspectionResults", "");
        counts[0] += res == "检查合格" || res == "改正后合格";
        counts[1] += res == "责令当场改正";
        counts[2] += res == "依法实施处罚";
        counts[3] += res == "过期未作业" || res == "过期未复查";
    }
    int page = std::max(1, intParam(r, "page", 1));
    // A unit's history ignores "pagesize": one more than the row count puts everything on page 1
    // and keeps the size above zero when there are no rows.
    int size = unit.empty() ? std::clamp(intParam(r, "pagesize", 10), 1, 100) : static_cast<int>(rows.size()) + 1;
    nlohmann::json out = nlohmann::json::array();
    // Page 3 at size 10 over 24 rows sends rows 20 to 23; a page past the end sends an empty list,
    // not an error.
    for (long i = static_cast<long>(page - 1) * size; i < static_cast<long>(page) * size && i < static_cast<long>(rows.size()); ++i)
        out.push_back(rows[i]);
    nlohmann::json reply = envelope(out);
    reply["Hege"] = std::to_string(counts[0]);
    reply["Zhenggai"] = std::to_string(counts[1]);
    reply["ChufaNum"] = std::to_string(counts[2]);
    reply["Guoqi"] = std::to_string(counts[3]);
    std::string body = reply.dump();
    // Works on the finished text, so the mark is replaced in whatever field holds it. The base
    // loses its last slash because the path after the mark begins with one.
    for (std::size_t at; (at = body.find(PlatformServer::kServerMark)) != std::string::npos;)
        body.replace(at, std::string_view(PlatformServer::kServerMark).size(), base().empty() ? "" : base().substr(0, base().size() - 1));
    Reply normal = Reply::text(body, "application/json; charset=utf-8");
    Fault fault;
    return takeFault(fault) ? faulty(fault, normal) : normal;
}

// Looks the id up among the committed records first, then in the demo history, then with the added
// sources.
Reply SupervisionRoutes::detail(const RecordedRequest& r) {
    std::string id = r.param("id");
    nlohmann::json row;
    std::vector<DetailSource> sources;
    {
        std::lock_guard lock(mu_);
        auto it = records_.find(id);
        if (it != records_.end()) {
            const auto& record = it->second;
            auto task = recordTasks_.count(id) ? recordTasks_[id] : nlohmann::json::object();
            // Starts from the saved task, so its fields remain wherever the form does not set its
            // own.
            row = task;
            row["TaskId"] = id;
            row["InspectionResults"] = record.value("Jieguo", "");
            row["WorkContent"] = InspectionFindings::answered(task.value("WorkContent", InspectionFindings::kChecklist), record.value("Contact", ""));
            // A field missing from the form is sent as "", so the reply has all these keys and
            // overrides what the task held.
            for (const char* key : {"Chuli", "Dangchang", "Qixian2", "Zhongda", "Fucha", "Yijian", "Chufa", "EditText_num",
                                    "EditText_time", "Qita", "ImageUrl", "ImageDescription", "Imagetime"})
                row[key] = record.value(key, "");
            // The hazards found: as counted on the form, else the items answered 不合格.
            row["Yinhuan"] = record.value("EditText_num", "");
            // Counts only when the form gave no number and does have answers; three occurrences of
            // 不合格 give "3". A plain 合格 does not match.
            if (const std::string answers = record.value("Contact", ""); row["Yinhuan"] == "" && !answers.empty()) {
                int failed = 0;
                for (std::size_t at = answers.find("不合格"); at != std::string::npos; at = answers.find("不合格", at + 1)) ++failed;
                row["Yinhuan"] = std::to_string(failed);
            }
            row["CheckContact"] = personName(record.value("Name", ""));
            row["CheckTime"] = today_;
        } else if (!id.empty()) {
            for (const auto& h : demoHistory(today_))
                if (h.value("TaskId", "") == id) row = InspectionFindings::detail(h, base());
            // Copied so that the sources can be called after the lock is released; a source that
            // takes its own lock or comes back to these routes then cannot deadlock on mu_.
            // Committed ids never reach them.
            sources = sources_;
        }
    }
    // Another route's rows (the statistics'), asked without this lock held.
    for (const auto& source : sources)
        if (row.is_null())
            if (auto found = source(id)) row = InspectionFindings::detail(*found, base());
    // An unknown or empty id is a success with an empty list; a found one is a list of a single
    // row.
    Reply normal = Reply::json(envelope(row.is_null() ? nlohmann::json::array() : nlohmann::json::array({row})));
    // Taken again just for the fault slot, as the first lock ended with its block.
    std::lock_guard lock(mu_);
    Fault fault;
    return takeFault(fault) ? faulty(fault, normal) : normal;
}

}  // namespace peers
