/*
 * Answers the inspection-statistics queries of a demo platform over HTTP. The tasks behind them
 * are computed afresh for a request from fixed tables and the stored day, with inspections
 * performed elsewhere mixed in. install builds the object and binds the routes through weak
 * pointers, so the caller must hold the returned pointer. Each bound route takes mu_, lets a
 * scripted fault for its step go first, then filters or groups the tasks and wraps the outcome in
 * the returnCode/returnMsg/returnStatus envelope. The setters change that shared state under the
 * same lock, so a change shows from the next request on.
 */
#include "peers/StatisticsRoutes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>

#include "peers/SupervisionRoutes.h"

namespace peers {

namespace {

// The entry a client sends for no restriction; filters() treats it like an empty value.
const char* const kAll = "全部";
// Order and number matter: demoTasks picks by index modulo 8, and the status route sends the texts
// in this order. counts, isOverdue and query compare the same texts literally, so a changed
// wording must be changed there too.
const char* const kResults[] = {"检查合格", "责令限期改正", "责令当场改正", "依法实施处罚",
                                "不合格",   "待检查",       "过期未作业",   "过期未复查"};

// One place with its chain of areas. demoTasks picks from kUnits modulo 6, so a row added there
// needs that number changed as well.
struct TaskUnit {
    const char *name, *county, *street, *community, *centre;
};
// The units of the inspection tasks (the demo's own units).
const TaskUnit kUnits[] = {
    {"滨江大厦", "锦江区", "红星路街道", "红星社区", "锦江监控中心"},
    {"锦城广场", "锦江区", "红星路街道", "东风社区", "锦江监控中心"},
    {"草市街小学", "武侯区", "浆洗街街道", "浆洗社区", "武侯监控中心"},
    {"浆洗街医院", "锦江区", "红星路街道", "红星社区", "锦江监控中心"},
    {"春熙电影院", "武侯区", "玉林街道", "玉林北社区", "武侯监控中心"},
    {"草市仓储中心", "武侯区", "玉林街道", "玉林南社区", "武侯监控中心"},
};

// The name is for show; filters and groups go by the id.
struct Inspector {
    const char *name, *id;
};
// Two inspectors share a name: their ids tell them apart.
const Inspector kSupervisors[] = {{"张伟", "P01"}, {"李娜", "P02"}, {"张伟", "P03"}, {"王强", "P04"}};
// P03 and P04 are also supervisors, which is why the combined list in inspectors drops repeated
// ids.
const Inspector kPatrols[] = {{"张伟", "P03"}, {"王强", "P04"}, {"刘洋", "P05"}, {"陈静", "P06"}};

// Keeps empty pieces: "P01,,P02" gives three items, and an empty text gives one empty item, not
// none. The callers here split only after filters() has ruled the empty text out.
std::vector<std::string> splitList(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, from)) {
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    out.push_back(text.substr(from));
    return out;
}

// No escaping, so an item holding a comma would read as two on the other side.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out;
}

// Flat pairs in one text, name before id: 张伟,P01,李娜,P02 and so on. A reader has to take the items
// two by two.
std::string inspectorText(const Inspector* begin, const Inspector* end) {
    std::vector<std::string> parts;
    for (auto* i = begin; i != end; ++i) {
        parts.push_back(i->name);
        parts.push_back(i->id);
    }
    return joined(parts);
}

// The code is the text "0", not a number; status may be a string, an array or an object, as the
// route needs.
nlohmann::json statusEnvelope(const nlohmann::json& status) {
    return {{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", status}};
}

// A refusal is still a JSON reply; only returnCode "1" and the message tell it from a success, and
// returnStatus is absent.
Reply refused(const std::string& why) { return Reply::json({{"returnCode", "1"}, {"returnMsg", why}}); }

// A filter value that filters: neither empty nor the all-entry.
bool filters(const std::string& value) { return !value.empty() && value != kAll; }

// A missing key and a value that is not a string both read as empty, so a number sent for pno
// counts as not given.
std::string field(const nlohmann::json& info, const char* key) {
    auto it = info.find(key);
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Both kinds of overdue, for a first check and for a recheck, count as one in the totals.
bool isOverdue(const std::string& result) { return result == "过期未作业" || result == "过期未复查"; }

// The count a result-statistics field names.
bool counts(const std::string& field, const std::string& result) {
    if (field == "作业总数") return true;
    if (field == "合格数") return result == "检查合格";
    if (field == "处罚数") return result == "依法实施处罚";
    if (field == "整改数") return result == "责令当场改正" || result == "责令限期改正";
    if (field == "过期作业数") return isOverdue(result);
    // An unknown field name yields a column of zeros instead of a refusal.
    return false;
}

}  // namespace

// Depends on nothing but its two arguments, so the same kind and day give the same ids and
// contents each time. The detail source in install relies on this to find a listed row again. Any
// kind but "xc" gets the 40 supervision tasks.
std::vector<StatisticsRoutes::Task> StatisticsRoutes::demoTasks(const std::string& kind, const std::string& today) {
    const bool patrol = kind == "xc";
    const int count = patrol ? 30 : 40;
    std::vector<Task> out;
    for (int i = 0; i < count; ++i) {
        // 5 and 6 share no factor, so six tasks in a row visit all six units. The offset makes
        // patrols start at the second unit: indexes run 0, 5, 4 for supervisions and 1, 0, 5 for
        // patrols.
        const TaskUnit& u = kUnits[(i * 5 + (patrol ? 1 : 0)) % 6];
        const Inspector& who = patrol ? kPatrols[i % 4] : kSupervisors[i % 4];
        char id[16];
        std::snprintf(id, sizeof id, "%s%03d", patrol ? "XC" : "DC", i + 1);
        // Spread over the two months up to today, newest first; a task
        // still to check is today's, an overdue one's day has passed.
        const std::string result = kResults[(i * 3 + (patrol ? 2 : 0)) % 8];
        // Integer division spreads i over 0 to 59 days back. For supervisions i = 20 gives 20 * 59
        // / 39 = 30, and the last, i = 39, gives 59. A task still to check ignores the spread, so
        // DC008 (7 * 3 % 8 = 5) falls on today among older neighbours; allTasks sorts by day
        // afterwards.
        int back = result == "待检查" ? 0 : std::max(isOverdue(result) ? 1 : 0, i * 59 / (count - 1));
        out.push_back({id, kind, u.name, u.county, u.street, u.community, u.centre, result, who.name, who.id,
                       SupervisionRoutes::addDays(today, -back)});
    }
    return out;
}

// Folds the flat unit table into county, street and community, adding a node only when it is new.
// The fourth unit repeats the first one's three areas and so adds nothing.
nlohmann::json StatisticsRoutes::demoArea() {
    nlohmann::json tree = nlohmann::json::array();
    for (const TaskUnit& u : kUnits) {
        auto county = std::find_if(tree.begin(), tree.end(), [&](const auto& c) { return c["Counties"] == u.county; });
        if (county == tree.end()) {
            tree.push_back({{"Counties", u.county}, {"CountiesStatus", nlohmann::json::array()}});
            // push_back may move the array's elements, so the iterator is taken anew; the streets
            // below do the same.
            county = tree.end() - 1;
        }
        auto& streets = (*county)["CountiesStatus"];
        auto street = std::find_if(streets.begin(), streets.end(), [&](const auto& s) { return s["Street"] == u.street; });
        if (street == streets.end()) {
            streets.push_back({{"Street", u.street}, {"StreetStatus", nlohmann::json::array()}});
            street = streets.end() - 1;
        }
        auto& communities = (*street)["StreetStatus"];
        if (std::none_of(communities.begin(), communities.end(), [&](const auto& c) { return c["Community"] == u.community; }))
            communities.push_back({{"Community", u.community}});
    }
    return tree;
}

std::shared_ptr<StatisticsRoutes> StatisticsRoutes::install(PlatformServer& server,
                                                            std::shared_ptr<SupervisionRoutes> inspections) {
    // The day is read once here and does not move on at midnight; setToday changes it.
    auto routes = std::shared_ptr<StatisticsRoutes>(new StatisticsRoutes());
    routes->today_ = SupervisionRoutes::localToday();
    routes->area_ = demoArea();
    for (const TaskUnit& u : kUnits) routes->units_.push_back(u.name);
    routes->inspections_ = inspections;
    std::weak_ptr<StatisticsRoutes> weak = routes;
    // A row of these lists opens as its own inspection.
    if (inspections)
        inspections->addDetailSource([weak](const std::string& id) -> std::optional<nlohmann::json> {
            // A weak pointer, so that the inspections do not keep this object alive; once it is
            // gone, the source simply finds nothing.
            auto self = weak.lock();
            if (!self) return std::nullopt;
            std::string today;
            {
                // Only the day is shared state. It is copied and the lock released before the
                // tasks are built from the copy.
                std::lock_guard lock(self->mu_);
                today = self->today_;
            }
            for (const char* kind : {"dc", "xc"})
                for (const Task& t : demoTasks(kind, today))
                    if (t.id == id)
                        return nlohmann::json{{"TaskId", t.id},          {"NetworkingUnits", t.unit},
                                              {"InspectionResults", t.result}, {"CheckContact", t.inspector},
                                              {"CheckTime", t.day},      {"Community", t.community},
                                              {"CheckType", t.kind == "xc" ? "巡查" : "督查"}};
            // Only demo tasks are searched here; an id of any other origin is left unanswered.
            return std::nullopt;
        });
    // Wraps a member call as a route handler. The handler locks the weak pointer for the length of
    // one request, so the object cannot vanish in the middle of it; after its end the route
    // refuses.
    auto bind = [weak](auto fn) {
        return [weak, fn](const RecordedRequest& r) {
            auto self = weak.lock();
            return self ? fn(*self, r) : refused("gone");
        };
    };
    // The methods called by these handlers take mu_ themselves, so nothing may hold it around
    // them.
    server.route("GET", "/jd/common/TaskResultList*", bind([](StatisticsRoutes& s, const RecordedRequest& r) { return s.status(r); }));
    server.route("GET", "/port/SupervisionStatistics/Center*",
                 bind([](StatisticsRoutes& s, const RecordedRequest& r) { return s.centres(r); }));
    // The client's path has two slashes before the account: matched as sent.
    server.route("GET", "/port/SupervisionStatistics/list//*",
                 bind([](StatisticsRoutes& s, const RecordedRequest& r) { return s.area(r); }));
    server.route("GET", "/port/SupervisionStatistics/Censor*",
                 bind([](StatisticsRoutes& s, const RecordedRequest& r) { return s.inspectors(r); }));
    server.route("GET", "/jd/dc/TaskQuery*",
                 bind([](StatisticsRoutes& s, const RecordedRequest& r) { return s.query("dc", r); }));
    server.route("GET", "/jd/xc/TaskQuery*",
                 bind([](StatisticsRoutes& s, const RecordedRequest& r) { return s.query("xc", r); }));
    server.route("GET", "/port/SupervisionStatistics/Statistics*",
                 bind([](StatisticsRoutes& s, const RecordedRequest& r) { return s.statistics(r); }));
    return routes;
}

// Moves all demo tasks along, since their days are counted back from this one at each request.
void StatisticsRoutes::setToday(const std::string& day) {
    std::lock_guard lock(mu_);
    today_ = day;
}

// The next count requests of this step get the fault, then normal answers resume. A second call
// for the same step replaces the first, and a count of 0 disarms it.
void StatisticsRoutes::setFault(Step step, Fault fault, int count) {
    std::lock_guard lock(mu_);
    faults_[step] = {fault, count};
}

// Changes only the area reply; the tasks keep the areas of kUnits.
void StatisticsRoutes::setArea(nlohmann::json tree) {
    std::lock_guard lock(mu_);
    area_ = std::move(tree);
}

void StatisticsRoutes::setUnits(std::vector<std::string> units) {
    std::lock_guard lock(mu_);
    units_ = std::move(units);
}

// The text goes out as given, in the name,id,name,id form. The route looks up 1, 2 and, for any
// other checktype, 0, so other keys are not read.
void StatisticsRoutes::setInspectors(int checktype, std::string text) {
    std::lock_guard lock(mu_);
    inspectors_[checktype] = std::move(text);
}

std::vector<StatisticsRoutes::Task> StatisticsRoutes::tasks(const std::string& kind) {
    std::lock_guard lock(mu_);
    return allTasks(kind);
}

// The caller must hold mu_: today_ is read here, and locking again would deadlock. Performed
// inspections join the "dc" list only, and only while the inspections object lives.
std::vector<StatisticsRoutes::Task> StatisticsRoutes::allTasks(const std::string& kind) {
    std::vector<Task> out;
    if (kind == "dc")
        if (auto inspections = inspections_.lock())
            for (const auto& row : inspections->performed()) {
                // Stays null for a unit outside kUnits; county, street and centre are then empty
                // and the community comes from the row itself. Such a task drops out once one of
                // those areas is filtered on.
                const TaskUnit* unit = nullptr;
                for (const TaskUnit& u : kUnits)
                    if (row.value("NetworkingUnits", "") == u.name) unit = &u;
                std::string account = row.value("CheckContact", "");
                // The account serves as both name and id, so a Censor filter finds these rows by
                // account.
                out.push_back({row.value("TaskId", ""), "dc", row.value("NetworkingUnits", ""),
                               unit ? unit->county : "", unit ? unit->street : "",
                               unit ? unit->community : row.value("Community", ""), unit ? unit->centre : "",
                               row.value("InspectionResults", ""), account, account, row.value("CheckTime", today_)});
            }
    for (auto& t : demoTasks(kind, today_)) out.push_back(std::move(t));
    // Newest first. The sort is stable, so on the same day performed inspections stay ahead of the
    // demo tasks.
    std::stable_sort(out.begin(), out.end(), [](const Task& a, const Task& b) { return a.day > b.day; });
    return out;
}

// Uses up one shot of the step's fault; call with mu_ held. With a count of 2, two calls return
// true and the second removes the entry.
bool StatisticsRoutes::takeFault(Step step, Fault& fault) {
    auto it = faults_.find(step);
    if (it == faults_.end() || it->second.second <= 0 || it->second.first == Fault::None) return false;
    fault = it->second.first;
    if (--it->second.second == 0) faults_.erase(it);
    return true;
}

// The reply of a fault every route answers alike (nothing for the ones a
// route makes itself).
std::optional<Reply> StatisticsRoutes::faultReply(Step step, Fault& fault) {
    // The shot is spent even if no reply comes back. The fault parameter then still names the
    // kind, which the route checks while building its own answer.
    if (!takeFault(step, fault)) return std::nullopt;
    switch (fault) {
        case Fault::Drop: return Reply::drop();
        case Fault::Refuse: return refused("服务忙");
        case Fault::NotJson: return Reply::text("<html>busy</html>", "text/html");
        case Fault::WrongType: return Reply::json(statusEnvelope({{"wrong", "type"}}));
        default: return std::nullopt;
    }
}

Reply StatisticsRoutes::status(const RecordedRequest&) {
    std::lock_guard lock(mu_);
    Fault fault = Fault::None;
    if (auto reply = faultReply(Step::Status, fault)) return *reply;
    // One comma-joined text, not a JSON array.
    return Reply::json(statusEnvelope(joined({std::begin(kResults), std::end(kResults)})));
}

Reply StatisticsRoutes::centres(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    Fault fault = Fault::None;
    if (auto reply = faultReply(Step::Center, fault)) return *reply;
    if (r.param("name").empty()) return refused("缺少账号");
    return Reply::json(statusEnvelope("锦江监控中心,武侯监控中心"));
}

Reply StatisticsRoutes::area(const RecordedRequest&) {
    std::lock_guard lock(mu_);
    Fault fault = Fault::None;
    if (auto reply = faultReply(Step::Area, fault)) return *reply;
    return Reply::json(statusEnvelope(area_));
}

Reply StatisticsRoutes::inspectors(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    Fault fault = Fault::None;
    if (auto reply = faultReply(Step::Inspectors, fault)) return *reply;
    // Anything but 1 or 2, a missing value included, asks for both groups together.
    int type = r.param("checktype") == "1" ? 1 : r.param("checktype") == "2" ? 2 : 0;
    std::string text;
    if (auto it = inspectors_.find(type); it != inspectors_.end()) {
        text = it->second;
    } else if (type == 1) {
        text = inspectorText(std::begin(kSupervisors), std::end(kSupervisors));
    } else if (type == 2) {
        text = inspectorText(std::begin(kPatrols), std::end(kPatrols));
    } else {
        // Merged by id, not name: P03 and P04 are skipped the second time, while the namesakes P01
        // and P03 both stay, leaving P01 to P06.
        std::vector<Inspector> all(std::begin(kSupervisors), std::end(kSupervisors));
        for (const Inspector& p : kPatrols)
            if (std::none_of(all.begin(), all.end(), [&](const Inspector& q) { return std::string(q.id) == p.id; }))
                all.push_back(p);
        text = inspectorText(all.data(), all.data() + all.size());
    }
    // Adds a name without an id, so the list has an odd number of items.
    if (fault == Fault::TrailingName) text += ",赵六";
    return Reply::json(statusEnvelope(text));
}

Reply StatisticsRoutes::query(const std::string& kind, const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    Fault fault = Fault::None;
    if (auto reply = faultReply(Step::Query, fault)) return *reply;
    // The false turns parse exceptions off; malformed text gives a discarded value, which is not
    // an object and is refused on the next line.
    auto info = nlohmann::json::parse(r.param("info"), nullptr, false);
    if (!info.is_object()) return refused("info格式错误");
    std::set<std::string> censors;
    if (filters(field(info, "Censor")))
        for (const auto& id : splitList(field(info, "Censor"), ',')) censors.insert(id);
    const std::string from = field(info, "WorkdtB"), to = field(info, "WorkdtE"), key = field(info, "Keyword");
    std::vector<Task> found;
    for (const Task& t : allTasks(kind)) {
        // True only when the field restricts and the task does not match. NetworkUnit is held
        // against the centre here, while statistics has a NetworkingUnit that means the unit.
        auto differs = [&](const char* k, const std::string& v) { return filters(field(info, k)) && field(info, k) != v; };
        if (differs("Counties", t.county) || differs("Street", t.street) || differs("Community", t.community) ||
            differs("NetworkUnit", t.centre) || differs("InspectionResults", t.result))
            continue;
        if (!censors.empty() && !censors.count(t.inspectorId)) continue;
        // Dates compare as text. The bound is cut to its first ten characters, so 2026-03-05
        // 00:00:00 becomes 2026-03-05 and both end days are included.
        if (!from.empty() && t.day < from.substr(0, 10)) continue;
        if (!to.empty() && t.day > to.substr(0, 10)) continue;
        if (!key.empty() && t.unit.find(key) == std::string::npos) continue;
        found.push_back(t);
    }
    int page = 1;
    try {
        // stoi throws on empty, non-numeric or too large text, which leads to the refusal below;
        // zero and negative pages become page 1.
        page = std::max(1, std::stoi(field(info, "pno")));
    } catch (...) {
        return refused("pno格式错误");
    }
    nlohmann::json rows = nlohmann::json::array();
    // Ten rows a page: page 2 takes indexes 10 to 19. A page past the end gives an empty list, not
    // an error.
    for (std::size_t i = std::size_t(page - 1) * 10; i < std::size_t(page) * 10 && i < found.size(); ++i) {
        const Task& t = found[i];
        rows.push_back({{"TaskId", t.id},
                        {"NetworkingUnits", t.unit},
                        {"InspectionResults", t.result},
                        {"CheckContact", t.inspector},
                        {"Censor", t.inspectorId},
                        {"CheckTime", t.day},
                        {"Community", t.community}});
    }
    // Counted over everything found, not just this page, so the totals stay the same while the
    // client turns pages.
    int wjc = 0, hg = 0, gq = 0;
    for (const Task& t : found) {
        wjc += t.result == "待检查";
        hg += t.result == "检查合格";
        gq += isOverdue(t.result);
    }
    nlohmann::json reply = statusEnvelope(rows);
    // One object inside an array, its numbers sent as text. The scripted fault leaves the array
    // empty while the rows stay as they are.
    reply["returnStatus1"] = fault == Fault::EmptyCounters
                                 ? nlohmann::json::array()
                                 : nlohmann::json::array({{{"zs", std::to_string(found.size())},
                                                           {"wjc", std::to_string(wjc)},
                                                           {"hg", std::to_string(hg)},
                                                           {"gq", std::to_string(gq)}}});
    return Reply::json(reply);
}

Reply StatisticsRoutes::statistics(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    // One path serves two requests: without info it lists the unit names, with info it computes
    // statistics. Each has its own fault step.
    const bool withInfo = r.hasParam("info");
    Fault fault = Fault::None;
    if (auto reply = faultReply(withInfo ? Step::Statistics : Step::Units, fault)) return *reply;
    if (!withInfo) return Reply::json(statusEnvelope(joined(units_)));
    auto info = nlohmann::json::parse(r.param("info"), nullptr, false);
    if (!info.is_object()) return refused("info格式错误");
    const std::string type = field(info, "StaticsType");
    const std::string f1 = field(info, "Statisticsfield1"), f2 = field(info, "Statisticsfield2");
    const std::string checkType = field(info, "CheckType");
    std::vector<Task> tasks;
    // Each kind is left out only when the other is named, so an empty CheckType or the all-entry
    // takes both.
    if (checkType != "督查")
        for (auto& t : allTasks("xc")) tasks.push_back(t);
    if (checkType != "巡查")
        for (auto& t : allTasks("dc")) tasks.push_back(t);
    // (time, name) -> the two counts, in time order.
    std::map<std::pair<std::string, std::string>, std::pair<int, int>> groups;
    std::map<std::string, std::string> names;  // inspector id -> name
    if (type == "作业结果统计") {
        const std::string year = field(info, "starttime");
        for (const Task& t : tasks) {
            auto differs = [&](const char* k, const std::string& v) { return filters(field(info, k)) && field(info, k) != v; };
            // starttime has to be the bare four-digit year, as it must equal the first four
            // characters of the day.
            if (t.day.compare(0, 4, year) != 0 || differs("Counties", t.county) || differs("Street", t.street) ||
                differs("Community", t.community) || differs("NetworkingUnit", t.unit))
                continue;
            // The second key is the requested community, not the task's, so a month makes one row
            // however many communities it covers. The group is created before counting, so a month
            // with tasks but no hits still shows zeros.
            auto& g = groups[{t.day.substr(0, 7), field(info, "Community")}];
            g.first += counts(f1, t.result);
            g.second += counts(f2, t.result);
        }
    } else if (type == "作业员日工作量统计" || type == "作业员月工作量统计") {
        // Cuts the day to 2026-03-05 or to 2026-03. The bounds are compared uncut, so they are
        // expected in that same form; both ends are included.
        const std::size_t width = type == "作业员日工作量统计" ? 10 : 7;
        const std::string from = field(info, "starttime"), to = field(info, "endtime");
        std::set<std::string> censors;
        if (filters(field(info, "Censor")))
            for (const auto& id : splitList(field(info, "Censor"), ',')) censors.insert(id);
        for (const Task& t : tasks) {
            std::string time = t.day.substr(0, width);
            if ((!censors.empty() && !censors.count(t.inspectorId)) || (!from.empty() && time < from) ||
                (!to.empty() && time > to))
                continue;
            // By inspector, not by name: namesakes keep their own rows.
            auto& g = groups[{time, t.inspectorId}];
            names[t.inspectorId] = t.inspector;
            g.first += counts(f1, t.result);
            g.second += counts(f2, t.result);
        }
    } else {
        return refused("未知的统计类型");
    }
    // The map's order gives rows by time, then by id or community. names is filled only for
    // workload statistics; for result statistics the key itself is the name and Censor stays
    // empty.
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& [key, value] : groups)
        rows.push_back({{"time", key.first},
                        {"name", names.count(key.second) ? names[key.second] : key.second},
                        {"Censor", names.count(key.second) ? key.second : ""},
                        {"Statisticsfield1", std::to_string(value.first)},
                        {"Statisticsfield2", std::to_string(value.second)}});
    return Reply::json(statusEnvelope(rows));
}

}  // namespace peers
