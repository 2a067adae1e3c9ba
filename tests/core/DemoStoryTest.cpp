// The demo data tells one story wherever the tour shows it: a unit has one
// address, a device reports what it measures, and the inspection history
// names the units of the inspector's tasks.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "peers/InspectionFindings.h"
#include "peers/PlatformServer.h"
#include "peers/PushServer.h"
#include "peers/StatisticsRoutes.h"
#include "peers/SupervisionRoutes.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every object of every route file of the demo data, with its file's name.
void eachRecord(const std::function<void(const std::string& file, const json& record)>& visit) {
    // Visits an object before going into its values, so nested rows and bodies are seen as records
    // in their own right. It is a std::function because the lambda has to call itself by name.
    std::function<void(const std::string&, const json&)> walk = [&](const std::string& file, const json& v) {
        if (v.is_object()) visit(file, v);
        if (v.is_structured())
            for (const auto& child : v) walk(file, child);
    };
    // The order of directory entries is unspecified, so a check must not rely on one file being
    // visited before another. Tests that compare records across files collect in one pass and
    // compare in the next, or accept whichever came first.
    for (const auto& entry : fs::directory_iterator(fs::path(peers::demoDataDir()) / "routes")) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        // With exceptions off, malformed text gives a discarded value. The ASSERT after it leaves
        // only this helper and the calling test goes on, so the minimum counts in the tests also
        // catch data that was not read to the end.
        json routes = json::parse(in, nullptr, false);
        ASSERT_FALSE(routes.is_discarded()) << entry.path();
        walk(entry.path().filename().string(), routes);
    }
}

// The keys are tried in the order given, and the first one that holds a string wins, even an empty
// string; values of another type are passed over. A missing key and an empty text therefore look
// the same to the caller.
std::string text(const json& record, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (auto it = record.find(k); it != record.end() && it->is_string()) return it->get<std::string>();
    return {};
}

// The building a record names, whole: "滨江大厦A座" also where a record
// names its unit and the building apart.
std::string building(const json& r) {
    // A whole name is preferred; otherwise the unit and the part are joined, as "滨江大厦" and "A座".
    // If either half is missing the result is empty, which callers take as "not stated" rather
    // than as a different building.
    std::string whole = text(r, {"Building"});
    if (!whole.empty()) return whole;
    std::string unit = text(r, {"orgname", "unitname", "unitbuilding"}), part = text(r, {"sitename", "building"});
    return unit.empty() || part.empty() ? std::string() : unit + part;
}

// The floor a place names ("12层配电间", "负一层水泵房", room "1203会议室"), if it names one.
std::optional<int> floorNamed(const std::string& place) {
    std::smatch m;
    // Each pattern is anchored at the start, so a floor named later in the text does not count.
    // "负二层" gives -2. A room number gives its floor by dropping the last two digits: "1203会议室"
    // becomes 12.
    static const std::regex level(R"(^(?:[AB]座)?(\d+)层)"), below("^负(一|二|三)层"), room(R"(^(\d{3,4})[^\d层])");
    if (std::regex_search(place, m, level)) return std::stoi(m[1]);
    if (std::regex_search(place, m, below)) return m[1] == "一" ? -1 : m[1] == "二" ? -2 : -3;
    if (std::regex_search(place, m, room)) return std::stoi(m[1].str().substr(0, m[1].length() - 2));
    return std::nullopt;
}

// What a kind of device is part of and what it raises (its name holds the key).
struct AlarmKind {
    const char* key;
    std::set<std::string> systems;
    std::string alarm, event, unit;
};
// Searched from top to bottom for a key contained in the device's name. The last column may be
// empty, which says that the kind has no unit of measure, not that the unit is unknown.
const AlarmKind kKinds[] = {
    {"感烟", {"火灾自动报警系统"}, "火警", "烟雾报警", "%obs/m"},
    {"感温", {"火灾自动报警系统"}, "火警", "温度报警", "℃"},
    {"手动火灾报警按钮", {"火灾自动报警系统"}, "手动报警", "按钮动作", ""},
    {"消火栓按钮", {"消火栓系统"}, "手动报警", "按钮动作", ""},
    {"压力开关", {"自动喷水灭火系统", "消防给水系统"}, "联动报警", "水压异常", "MPa"},
    {"液位计", {"消防给水系统"}, "联动报警", "液位异常", "m"},
    {"卷帘", {"防火卷帘系统"}, "联动报警", "卷帘动作", ""},
};
// Null means that the record names no device of a known kind. The caller has to check for it; the
// lists use it to tell device records from plain rows.
const AlarmKind* kindOf(const json& r) {
    std::string device = text(r, {"DeviceName", "Devicename", "componenttype", "EquipmentType", "Name", "Componentname"});
    for (const auto& k : kKinds)
        if (device.find(k.key) != std::string::npos) return &k;
    return nullptr;
}

TEST(DemoStoryTest, EveryUnitHasOneAddressAndNoStreetIsNamedTwice) {
    std::map<std::string, std::set<std::string>> addresses;  // unit → the addresses it shows
    int seen = 0;
    eachRecord([&](const std::string& file, const json& r) {
        std::string unit = text(r, {"Unitname", "unitname", "unitbuilding", "Unit", "orgname", "ApplyCustomer"});
        std::string address = text(r, {"Unitaddress", "unitaddress", "uniteaddress", "WorkAddress"});
        // Records without an address are left out. One with an address but no unit is still
        // counted and searched for a doubled street ending, but cannot be compared with others.
        if (address.empty()) return;
        ++seen;
        for (const char* doubled : {"路路", "街路"}) EXPECT_EQ(address.find(doubled), std::string::npos) << file << ": " << address;
        if (!unit.empty()) addresses[unit].insert(address);
    });
    // A lower bound on the records seen keeps the test from passing on nothing, for instance after
    // a key has been renamed in the data.
    EXPECT_GT(seen, 50);
    ASSERT_TRUE(addresses.count("滨江大厦"));
    for (const auto& [unit, where] : addresses) {
        std::string all;
        for (const auto& a : where) all += " " + a;
        // The set holds the different spellings found, so one more character in a single file
        // makes two entries, and the message lists them all.
        EXPECT_EQ(where.size(), 1u) << unit << ":" << all;
    }
}

TEST(DemoStoryTest, EachDeviceReportsWhatItMeasures) {
    // The reading a kind of device gives (its name holds the key).
    const std::map<std::string, std::set<std::string>> measures = {
        {"感温", {"温度"}},         {"感烟", {"烟雾浓度", "烟雾"}}, {"压力开关", {"水压"}},
        {"液位计", {"液位"}},       {"报警按钮", {"按钮状态"}},    {"消火栓按钮", {"按钮状态"}},
        {"卷帘", {"卷帘状态"}},
    };
    int seen = 0;
    eachRecord([&](const std::string& file, const json& r) {
        std::string device = text(r, {"Devicename", "DeviceName", "componenttype"});
        std::string type = text(r, {"Monitortype", "CheckType"});
        if (device.empty() || type.empty() || type == "线路状态") return;  // a fault's line state fits any device
        for (const auto& [kind, types] : measures)
            if (device.find(kind) != std::string::npos) {
                ++seen;
                EXPECT_TRUE(types.count(type)) << file << ": " << device << " reports " << type;
            }
    });
    EXPECT_GT(seen, 40);
}

TEST(DemoStoryTest, TheInspectionHistoryNamesTheUnitsOfTheTasks) {
    peers::PlatformServer server;
    ASSERT_TRUE(server.start());
    auto routes = peers::SupervisionRoutes::install(server);
    std::map<std::string, std::string> units;  // id → name, from the open tasks
    // Several tasks may share a unit; the map keeps one name for each id, against which the
    // history rows are held.
    for (const auto& task : routes->tasks("demo")) units[task.value("UnitId", "")] = task.value("NetworkingUnits", "");
    httplib::Client client("127.0.0.1", server.port());
    auto reply = client.Get("/port/mytask/getworkdata/demo?page=1&pagesize=30");
    ASSERT_TRUE(reply);
    json body = json::parse(reply->body, nullptr, false);
    ASSERT_TRUE(body.contains("returnStatus") && body["returnStatus"].is_array());
    ASSERT_FALSE(body["returnStatus"].empty());
    for (const auto& row : body["returnStatus"]) {
        std::string id = row.value("UnitId", ""), name = row.value("NetworkingUnits", "");
        // Asserted before the lookup because operator[] would quietly add an unknown id with an
        // empty name.
        ASSERT_TRUE(units.count(id)) << id;
        EXPECT_EQ(name, units[id]) << id;
    }
}

TEST(DemoStoryTest, ATagIsOneComponentWhereverARouteNamesIt) {
    // What a tag's component is, as its first route told it: the detail
    // opened from a floor plan or a unit's list shows the row tapped.
    struct Seen {
        std::string file, name, system, position, lifeCycle, building;
    };
    std::map<std::string, Seen> components;
    int seen = 0;
    eachRecord([&](const std::string& file, const json& r) {
        std::string tag = text(r, {"Tag", "ComponentTag", "Tagnumber"});
        std::string name = text(r, {"Name", "Componentname", "DeviceName", "Devicename", "EquipmentType"});
        // rfind with position 0 looks only at the start, so this keeps tags that begin with the
        // prefix. A tag without a name is skipped, since there is nothing to compare.
        if (tag.rfind("ZQ-TAG-", 0) != 0 || name.empty()) return;
        ++seen;
        Seen now{file, name, text(r, {"SystemType", "Belongssystem", "System", "Systemname"}),
                 text(r, {"Position", "Location", "Layoutposition", "location"}), text(r, {"LifeCycle"}),
                 building(r)};
        // emplace leaves an existing entry alone and reports whether it inserted one. The first
        // record met becomes the reference, and later ones are compared with it rather than with
        // each other.
        auto [it, first] = components.emplace(tag, now);
        if (first) return;
        const Seen& was = it->second;
        EXPECT_EQ(now.name, was.name) << tag << " in " << file << " and " << was.file;
        // A field is compared only where both records give it, because many lists carry just some
        // of the fields. The name is the exception and has to agree each time.
        if (!now.system.empty() && !was.system.empty())
            EXPECT_EQ(now.system, was.system) << tag << " in " << file << " and " << was.file;
        if (!now.position.empty() && !was.position.empty())
            EXPECT_EQ(now.position, was.position) << tag << " in " << file << " and " << was.file;
        if (!now.building.empty() && !was.building.empty())
            EXPECT_EQ(now.building, was.building) << tag << " in " << file << " and " << was.file;
        // The comma expression removes the spaces from the lambda's own copy and then returns it,
        // so two life cycles that differ only in spacing count as equal.
        auto trimmed = [](std::string v) { return std::erase(v, ' '), v; };
        if (!now.lifeCycle.empty() && !was.lifeCycle.empty())
            EXPECT_EQ(trimmed(now.lifeCycle), trimmed(was.lifeCycle)) << tag << " in " << file << " and " << was.file;
    });
    // The two bounds belong together: there must be many tags, and many records that name them,
    // for a comparison between routes to take place.
    EXPECT_GT(seen, 60);
    EXPECT_GT(components.size(), 30u);
}

TEST(DemoStoryTest, ThePushedDemoAlarmsAreOnTheListsTheyOpen) {
    peers::PlatformServer server;
    ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    struct Case {
        json message;
        std::string list, key;
    } cases[] = {
        {peers::PushServer::demoFireAlarm("2026-12-12 08:00:00"), "/port/fireinmation/demo/GetFireData/1/", "eventid"},
        {peers::PushServer::demoFault("2026-12-12 08:00:00"), "/port/fireinmation/demo/Getfirefault/1/", "faultno"},
    };
    for (const auto& c : cases) {
        // The number sent along with the push is what ties the message to a row, and the key it is
        // found under differs: "eventid" for alarms, "faultno" for faults.
        std::string no = c.message["extras"]["fireno"];
        SCOPED_TRACE(no);
        auto reply = client.Get(c.list);
        ASSERT_TRUE(reply);
        json body = json::parse(reply->body, nullptr, false);
        ASSERT_TRUE(body.contains("returnStatus") && body["returnStatus"].is_array());
        // Points into "body", so it is valid only while that stays unchanged in this round of the
        // loop. It remains null when no row has the number.
        const json* row = nullptr;
        for (const auto& r : body["returnStatus"])
            if (r.value(c.key, "") == no) row = &r;
        ASSERT_NE(row, nullptr) << "not on " << c.list;
        std::string unit = row->value("orgname", row->value("unitname", ""));
        // The message has to open with the unit of the very row it leads to, followed by a space,
        // so that a unit whose name merely begins the same way does not pass.
        EXPECT_EQ(std::string(c.message["content"]).rfind(unit + " ", 0), 0u) << unit;
    }
}

TEST(DemoStoryTest, AnInspectionTaskNamesADemoUnitWithItsRecordAndHistoryNearby) {
    peers::PlatformServer server;
    ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
    auto routes = peers::SupervisionRoutes::install(server);
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    std::set<std::string> seen;
    for (const auto& task : routes->tasks("demo")) {
        std::string id = task.value("UnitId", ""), name = task.value("NetworkingUnits", "");
        // insert() reports false for an id already there, so a unit with several tasks is
        // requested and checked once. The set's size is also the number of units tested at the
        // end.
        if (!seen.insert(id).second) continue;
        SCOPED_TRACE(id + " " + name);
        auto record = client.Get("/port/management/NetworkingUnits/" + id + "/BasicInfo/demo/");
        ASSERT_TRUE(record);
        json body = json::parse(record->body, nullptr, false);
        ASSERT_TRUE(body.contains("returnStatus") && body["returnStatus"].is_array() && !body["returnStatus"].empty());
        const json& unit = body["returnStatus"][0];
        EXPECT_EQ(unit.value("Unitname", ""), name);
        EXPECT_EQ(unit.value("id", ""), id);  // the check and history buttons ask by it
        EXPECT_EQ(task.value("UnitAddress", ""), unit.value("Unitaddress", ""));
        // Within a kilometre or so of the unit, in the demo's city.
        double dLat = std::stod(task.value("Latitude", "0")) - std::stod(unit.value("fLatitude", "0"));
        double dLon = std::stod(task.value("Longitude", "0")) - std::stod(unit.value("fLongitude", "0"));
        // Squares are compared, which saves the root: 0.01 degrees is about 1.1 km from north to
        // south, and less from east to west.
        EXPECT_LT(dLat * dLat + dLon * dLon, 0.01 * 0.01);
        auto history = client.Get("/port/mytask/getworkdata/demo/" + id);
        ASSERT_TRUE(history);
        json rows = json::parse(history->body, nullptr, false);
        ASSERT_TRUE(rows.contains("returnStatus") && rows["returnStatus"].is_array());
        EXPECT_FALSE(rows["returnStatus"].empty());
    }
    // Six different units are expected behind the tasks, so a change to the demo tasks' units has
    // to be made here too.
    EXPECT_EQ(seen.size(), 6u);
}

TEST(DemoStoryTest, AUnitRecordCarriesWhatTheChangeFormReads) {
    int units = 0;
    eachRecord([&](const std::string& file, const json& r) {
        if (!r.contains("Bianhao")) return;  // a unit's basic information
        ++units;
        std::string name = text(r, {"Unitname"});
        // The same number stands under two keys, and both have to be changed together.
        EXPECT_EQ(text(r, {"Unittag"}), text(r, {"Bianhao"})) << name;
        for (const char* key : {"Touchperson", "Countie", "Streets", "Community", "Unitaddress", "Telno"})
            EXPECT_FALSE(text(r, {key}).empty()) << name << " has no " << key;
        // Counts the pieces as commas plus one: "a,b" has one comma and gives 2. The empty list
        // needs its own case, or it would count as 1.
        auto count = [](const std::string& list) { return list.empty() ? 0 : std::count(list.begin(), list.end(), ',') + 1; };
        EXPECT_EQ(count(text(r, {"sitename"})), count(text(r, {"siteid"}))) << name;
        // Two missing lists would both count as 0 and agree above, so the key itself is asked for;
        // its text may still be empty.
        EXPECT_TRUE(r.contains("sitename")) << name;
    });
    // An exact number, unlike the lower bounds elsewhere: adding or removing a demo unit means
    // changing it here and in the address test further down.
    EXPECT_EQ(units, 30);
}

TEST(DemoStoryTest, AnInspectionSentByTheDemoAccountNamesTheDemoUser) {
    peers::PlatformServer server;
    auto routes = peers::SupervisionRoutes::install(server);
    ASSERT_TRUE(server.start());
    routes->tasks("demo");
    httplib::Client client("127.0.0.1", server.port());
    // The record carries the account name, as the app sends it. The reply has to show the person
    // instead, and its first row has to be the inspection just sent.
    json record = {{"TaskId", "demo-01"}, {"Jieguo", "检查合格"}, {"Name", "demo"}, {"Contact", ""}};
    ASSERT_TRUE(client.Post("/port/mytask/onlinework/?Committee=", record.dump(), "application/json"));
    auto reply = client.Get("/port/mytask/getworkdata/demo?page=1&pagesize=30");
    ASSERT_TRUE(reply);
    json body = json::parse(reply->body, nullptr, false);
    ASSERT_TRUE(body.contains("returnStatus") && body["returnStatus"].is_array() && !body["returnStatus"].empty());
    EXPECT_EQ(body["returnStatus"][0].value("TaskId", ""), "demo-01");
    EXPECT_EQ(body["returnStatus"][0].value("CheckContact", ""), "演示用户");
}

TEST(DemoStoryTest, ADevicesRecentEventFitsItsStateAndKind) {
    int seen = 0;
    eachRecord([&](const std::string& file, const json& r) {
        std::string device = text(r, {"Devicename"}), event = text(r, {"Recentevents"});
        std::string state = text(r, {"DeviceStatus"});
        // "Samplingtime" tells a device's own record from a list row, where "Recentevents" holds a
        // reading and not an event.
        if (device.empty() || event.empty() || state.empty() || !r.contains("Samplingtime")) return;  // a device's record
        ++seen;
        // The two fixed states pull in opposite directions: an alarm needs an event and a normal
        // device must have none. Other states are left open here.
        if (state == "报警") EXPECT_NE(event, "无") << file << ": " << device << " over its limit";
        if (state == "正常") EXPECT_EQ(event, "无") << file << ": " << device;
        bool detector = device.find("探测器") != std::string::npos;
        // These events belong to pressure switches, level gauges and shutters, so a detector
        // showing one has been given another device's text.
        for (const char* other : {"压力低", "液位低", "卷帘下降"})
            if (detector) EXPECT_NE(event, other) << file << ": " << device;
    });
    EXPECT_GT(seen, 10);
}

TEST(DemoStoryTest, TheDeviceListShowsTheReadingItsRecordsShow) {
    // The list's "Recentevents" stands under the column 监测数据: the record's reading.
    std::map<std::string, json> records;  // label → the device's record
    std::vector<json> rows;
    eachRecord([&](const std::string&, const json& r) {
        if (!r.contains("Devicelabel") || !r.contains("DeviceStatus")) return;
        // Both shapes have the label and the state, and only the device's own record has a
        // sampling time. They are sorted first and compared afterwards, since a row can come
        // before its record in the files.
        if (r.contains("Samplingtime")) records[text(r, {"Devicelabel"})] = r;
        else rows.push_back(r);
    });
    ASSERT_GE(rows.size(), 10u);
    for (const auto& row : rows) {
        std::string label = text(row, {"Devicelabel"});
        ASSERT_TRUE(records.count(label)) << label;
        const json& record = records[label];
        // The names differ on purpose of the comparison: the row's "Recentevents" has to equal the
        // record's "MonitorData", not the record's own field of that name.
        EXPECT_EQ(text(row, {"Recentevents"}), text(record, {"MonitorData"})) << label;
        EXPECT_EQ(text(row, {"DeviceStatus"}), text(record, {"DeviceStatus"})) << label;
        EXPECT_EQ(text(row, {"Devicename"}), text(record, {"Devicename"})) << label;
    }
}

TEST(DemoStoryTest, ANewsListsThumbnailsCarryItsOwnCategorysCaption) {
    // One picture per category (its caption names the category), never another's.
    std::map<std::string, std::set<std::string>> pictures;  // list → thumbnails
    // Read directly and not through the record walker, because each row is needed together with
    // the path of the list it belongs to.
    std::ifstream in(fs::path(peers::demoDataDir()) / "routes" / "training-news.json");
    json routes = json::parse(in, nullptr, false);
    ASSERT_TRUE(routes.is_array());
    for (const auto& r : routes)
        if (r.contains("list"))
            for (const auto& row : r["list"]["rows"]) pictures[r.value("path", "")].insert(row.value("thumbnail_pic", ""));
    ASSERT_GE(pictures.size(), 3u);
    std::set<std::string> news;
    for (const auto& [list, thumbs] : pictures) {
        // One entry in the set means that the rows of a list share one picture. A list gets its
        // entry from its first row, so a list without rows does not appear here.
        EXPECT_EQ(thumbs.size(), 1u) << list;
        if (list.find("news") != std::string::npos) news.insert(*thumbs.begin());
    }
    // The set drops duplicates, so two news lists with the same picture would make it smaller than
    // three.
    EXPECT_EQ(news.size(), 3u);  // fire, centre and project news each their own
}

}  // namespace

namespace {

// A tag's product record, which the scan reads: the repair form joins its
// building, floor and place into the fault location.
bool isProduct(const json& r) { return r.contains("Building") && r.contains("Flat") && r.contains("Unite"); }

TEST(DemoStoryTest, AScannedTagsFaultLocationReadsWellJoined) {
    int seen = 0;
    eachRecord([&](const std::string& file, const json& r) {
        if (!isProduct(r)) return;
        ++seen;
        std::string flat = text(r, {"Flat"}), place = text(r, {"Layoutposition"});
        // Joined just as it will be read: "滨江大厦A座", "12层" and "配电间" give one running text. If the
        // place began with its floor again, the result would say "12层12层配电间".
        std::string joined = text(r, {"Building"}) + flat + place;
        // The floor has to stand at the start of the text, because the reader of floor names does
        // not search further in.
        EXPECT_TRUE(floorNamed(flat)) << file << ": " << joined << ": " << flat << " names no floor";
        EXPECT_EQ(place.find("层"), std::string::npos) << file << ": " << joined << ": the place repeats the floor";
        EXPECT_EQ(flat.find("平面图"), std::string::npos) << file << ": " << joined;
    });
    EXPECT_GE(seen, 6);
}

TEST(DemoStoryTest, APlaceAgreesWithItsFloor) {
    int seen = 0;
    eachRecord([&](const std::string& file, const json& r) {
        std::string place = text(r, {"Location", "location", "Position", "Layoutposition"});
        std::string floor = text(r, {"floor", "floornum", "flore", "Floor", "Flat"});
        if (place.empty() || floor.empty()) return;
        auto named = floorNamed(place);
        // The floor comes in two forms, a bare number such as "-1" or a text such as "12层". The
        // whole string has to be a number for the first form; anything else goes through the same
        // reader as the place.
        auto given = std::regex_match(floor, std::regex(R"(-?\d+)")) ? std::optional<int>(std::stoi(floor)) : floorNamed(floor);
        // A floor that names no level gives nothing to compare with, so the record is neither
        // checked nor counted.
        if (!given) return;
        // A tag's product record is read joined (building, floor, place): its
        // place is the one on the floor it names.
        if (isProduct(r)) named = floorNamed(floor + place);
        ++seen;
        EXPECT_TRUE(named) << file << ": " << place << " names no floor (" << floor << ")";
        // The guard is needed because reading an empty optional is undefined, and the failed
        // EXPECT above does not stop the test.
        if (named) EXPECT_EQ(*named, *given) << file << ": " << place << " on " << floor;
    });
    EXPECT_GT(seen, 100);
}

TEST(DemoStoryTest, ADeviceSitsInItsKindsSystemAndRaisesItsKindsAlarms) {
    int seen = 0;
    // Filled by the first pass from records that name a device, then used by the second for rows
    // that do not. One pass could meet a row before the record it belongs to.
    std::map<std::string, std::string> alarms, events;  // number → kind from the record
    eachRecord([&](const std::string& file, const json& r) {
        const AlarmKind* kind = kindOf(r);
        if (!kind) return;
        ++seen;
        std::string device = text(r, {"DeviceName", "Devicename", "componenttype", "EquipmentType", "Name", "Componentname"});
        std::string system = text(r, {"SystemType", "System", "Belongssystem", "Systemname"});
        if (!system.empty()) EXPECT_TRUE(kind->systems.count(system)) << file << ": " << device << " in " << system;
        // An alarm's kind is checked against the device and then remembered under its event
        // number, for the rows that repeat it.
        if (std::string alarm = text(r, {"statedesc"}); !alarm.empty()) {
            EXPECT_EQ(alarm, kind->alarm) << file << ": " << device;
            alarms[text(r, {"eventid"})] = alarm;
        }
        if (std::string event = text(r, {"informationtype"}); !event.empty()) {
            EXPECT_EQ(event, kind->event) << file << ": " << device;
            events[text(r, {"fireno"})] = event;
        }
        // The key's presence is tested rather than its text, because an empty unit is the right
        // answer for a button or a shutter.
        if (r.contains("MonitorUnit")) EXPECT_EQ(text(r, {"MonitorUnit"}), kind->unit) << file << ": " << device;
        if (text(r, {"faulttype"}) == "探测器故障") EXPECT_NE(device.find("探测器"), std::string::npos) << file << ": " << device;
    });
    EXPECT_GT(seen, 150);
    // A list row says what its record says.
    eachRecord([&](const std::string& file, const json& r) {
        // Records that name a known device were already held against their kind in the first pass,
        // so only the bare rows are left.
        if (kindOf(r)) return;
        if (auto it = alarms.find(text(r, {"eventid"})); it != alarms.end() && r.contains("statedesc"))
            EXPECT_EQ(text(r, {"statedesc"}), it->second) << file << ": " << it->first;
        if (auto it = events.find(text(r, {"fireno"})); it != events.end() && r.contains("informationtype"))
            EXPECT_EQ(text(r, {"informationtype"}), it->second) << file << ": " << it->first;
    });
}

TEST(DemoStoryTest, AFloorPlanListsTheComponentsOfItsFloor) {
    // Tags lead to the floor and building of a component, and a pair of building number and plan
    // number leads to the plan's floor and to its listed tags. The last loop follows each listed
    // tag back to the component's own record.
    std::map<std::string, std::string> floorOfTag, buildingOfTag;  // from each component's record
    std::map<std::string, std::string> buildings;                  // number → name
    std::map<std::pair<std::string, std::string>, std::string> plans;  // building, plan → floor
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> listed;
    std::ifstream in(fs::path(peers::demoDataDir()) / "routes" / "units.json");
    json routes = json::parse(in, nullptr, false);
    ASSERT_TRUE(routes.is_array());
    eachRecord([&](const std::string&, const json& r) {
        if (r.contains("Tag") && r.contains("Flat") && r.contains("Building")) {
            floorOfTag[text(r, {"Tag"})] = text(r, {"Flat"});
            buildingOfTag[text(r, {"Tag"})] = text(r, {"Building"});
        }
        if (r.contains("Constructionsname")) buildings[text(r, {"No"})] = text(r, {"Constructionsname"});
    });
    for (const auto& route : routes) {
        const json params = route.value("params", json::object());
        std::string path = route.value("path", "");
        // Two sorts of route are taken from the same file: those with a "Plane" parameter tell
        // which plans a building has, and those ending in "/FloorPlan" list the components on one
        // plan.
        if (params.contains("Plane")) {
            std::smatch m;
            // Kept as a named string because the match results point into it; a temporary would be
            // gone before m[1] is used. The parameter is text with single quotes, so the building
            // number is picked out by pattern and not parsed as JSON.
            std::string plane = params["Plane"];
            ASSERT_TRUE(std::regex_search(plane, m, std::regex("'Buildingno':'([^']+)'")));
            for (const auto& p : route["body"]["returnStatus"]) plans[{m[1], p.value("Planeno", "")}] = p.value("Planefloor", "");
        }
        // The "Unitname" parameter carries the building's number here: it forms the same key as
        // the "Buildingno" above, and the lookup below depends on that.
        if (path.ends_with("/FloorPlan"))
            for (const auto& row : route["list"]["rows"])
                listed[{params.value("Unitname", ""), params.value("Planeno", "")}].push_back(row.value("ComponentTag", ""));
    }
    ASSERT_GE(plans.size(), 3u);
    for (const auto& [plan, floor] : plans) {
        SCOPED_TRACE(plan.first + " " + plan.second);
        ASSERT_TRUE(listed.count(plan)) << "the plan lists no components";
        for (const auto& tag : listed[plan]) {
            ASSERT_TRUE(floorOfTag.count(tag)) << tag;
            // An optional compared with a number is unequal when empty, so a record whose floor
            // cannot be read fails the check instead of causing a bad access.
            EXPECT_EQ(floorNamed(floorOfTag[tag]), std::stoi(floor)) << tag << " is on " << floorOfTag[tag];
            EXPECT_EQ(buildingOfTag[tag], buildings[plan.first]) << tag;
        }
    }
}

// "≤1.0%obs/m", "≥2.0m", "0.2~0.5MPa" against a reading: whether it is beyond.
std::optional<bool> beyond(const std::string& reading, const std::string& standard) {
    auto number = [](const std::string& v, std::size_t from = 0) -> std::optional<double> {
        // Signs and words before the first digit are skipped, and stod stops at the first
        // character that is not part of the number. "0.2~0.5MPa" therefore gives 0.2, and 0.5 when
        // the search starts at the tilde.
        std::size_t at = v.find_first_of("0123456789", from);
        if (at == std::string::npos) return std::nullopt;
        return std::stod(v.substr(at));
    };
    auto value = number(reading), low = number(standard);
    // A reading without a number is a state, and a state other than the one asked for counts as
    // beyond.
    if (!value) return reading != standard;  // a state: "已按下" against "未按下"
    if (!low) return std::nullopt;
    // The limit itself is still within: 1.0 against "≤1.0%obs/m" is not beyond, 1.2 is. The same
    // holds for a lower limit and for both ends of a range.
    if (standard.rfind("≤", 0) == 0) return *value > *low;
    if (standard.rfind("≥", 0) == 0) return *value < *low;
    auto tilde = standard.find('~');
    auto high = tilde == std::string::npos ? std::nullopt : number(standard, tilde);
    if (high) return *value < *low || *value > *high;
    // A bare number with no sign and no range does not say which side is wrong, so there is no
    // verdict and the caller skips the record.
    return std::nullopt;
}

TEST(DemoStoryTest, ADeviceBeyondItsLimitIsNotShownNormal) {
    int seen = 0;
    eachRecord([&](const std::string& file, const json& r) {
        std::string reading = text(r, {"MonitoringData", "MonitorData"}), standard = text(r, {"TestingStandards", "Monitorstandards"});
        std::string state = text(r, {"RunningState", "DeviceStatus"});
        if (reading.empty() || standard.empty() || state.empty()) return;
        auto over = beyond(reading, standard);
        if (!over) return;
        ++seen;
        std::string event = text(r, {"RecentEvents", "Recentevents"});
        // Checked in one direction only. A reading beyond its limit needs a state that is not
        // normal and an event; a reading within it may still belong to a device in alarm or fault.
        if (*over) {
            EXPECT_TRUE(state != "正常运行" && state != "正常") << file << ": " << reading << " against " << standard;
            EXPECT_NE(event, "无") << file << ": " << reading << " against " << standard;
        }
    });
    EXPECT_GT(seen, 30);
}

TEST(DemoStoryTest, AComponentTellsItsLatestAlarmOrFault) {
    // tag → the newest of its alarms and faults, as "类别 yyyy-MM-dd HH:mm"
    std::map<std::string, std::pair<std::string, std::string>> latest;
    eachRecord([&](const std::string& file, const json& r) {
        std::string tag = text(r, {"Tag"}), time = text(r, {"dreceivetime"});
        if (tag.empty() || time.empty() || r.contains("Confirmtime")) return;  // a confirmed one is history
        // An alarm has "statedesc" and a fault has "faulttype"; the order of the keys gives the
        // alarm's text when a record has both.
        std::string what = text(r, {"statedesc", "faulttype"});
        auto& was = latest[tag];
        // The times can be compared as text because the year comes first and the fields have fixed
        // widths. At the same time an alarm wins over a fault, whatever the file order. The first
        // 16 characters drop the seconds: "2026-03-04 05:06:07" becomes "2026-03-04 05:06".
        if (time > was.first || (time == was.first && r.contains("statedesc"))) was = {time, what + " " + time.substr(0, 16)};
    });
    ASSERT_GT(latest.size(), 20u);
    int seen = 0;
    // A second walk, since a component's record may be read before the newest of its alarms.
    // Components without an open alarm or fault are skipped.
    eachRecord([&](const std::string& file, const json& r) {
        std::string tag = text(r, {"Tag"});
        if (!r.contains("RecentEvents") || !latest.count(tag)) return;
        ++seen;
        EXPECT_EQ(text(r, {"RecentEvents"}), latest[tag].second) << file << ": " << tag;
    });
    EXPECT_GT(seen, 20);
}

}  // namespace

namespace {

// A failed request or a status other than 200 gives a null value, and malformed text gives a
// discarded one. Neither is an object, so callers test is_object() before they use the reply.
json getJson(peers::PlatformServer& server, const std::string& path, const httplib::Params& params = {}) {
    httplib::Client c("127.0.0.1", server.port());
    auto res = c.Get(path, params, httplib::Headers{});
    if (!res || res->status != 200) return nullptr;
    return json::parse(res->body, nullptr, false);
}

// A list's pieces ("" is no piece).
std::vector<std::string> splitAt(const std::string& text, const std::string& sep) {
    return text.empty() ? std::vector<std::string>{} : peers::InspectionFindings::split(text, sep);
}

// The demo units' basic information, by name.
std::map<std::string, json> unitRecords() {
    // Reads the data files again at each call, so tests fetch the map once and keep it. Names are
    // the keys; a second record of the same unit would replace the first.
    std::map<std::string, json> out;
    eachRecord([&](const std::string&, const json& r) {
        if (r.contains("Bianhao")) out[text(r, {"Unitname"})] = r;
    });
    return out;
}

// What a performed inspection's record says against its result: the
// answers, the hazard count, the photos and the deadline tell one story.
void expectFindingsFitTheResult(const json& d) {
    std::string result = d.value("InspectionResults", ""), id = d.value("TaskId", "");
    SCOPED_TRACE(id + " " + result);
    int failed = 0, answered = 0;
    // Groups are parted by Ω, and items within a group by Φ. The first piece of a group is not an
    // item, so counting starts at 1. In an item the answer follows Ψ: "AΦxΨ不合格ΦyΨ合格" has two
    // answers, one of them failed.
    for (const auto& group : splitAt(d.value("WorkContent", ""), "Ω"))
        for (std::size_t i = 1; i < splitAt(group, "Φ").size(); ++i) {
            auto parts = splitAt(splitAt(group, "Φ")[i], "Ψ");
            std::string answer = parts.size() > 1 ? parts[1] : "";
            failed += answer == "不合格";
            answered += !answer.empty();
        }
    auto urls = splitAt(d.value("ImageUrl", ""), ",");
    // The three lists are parallel, and a photo's time and description are found by its position,
    // so their lengths have to be equal. An empty text counts as no entries, which lets a record
    // without photos pass.
    EXPECT_EQ(splitAt(d.value("Imagetime", ""), ",").size(), urls.size());
    EXPECT_EQ(splitAt(d.value("ImageDescription", ""), ",").size(), urls.size());
    std::string hazards = d.value("Yinhuan", "");
    // A passed check has no failed answer, no photo and a hazard count of "0" or nothing. A task
    // that was not carried out has no answers at all. Any other result needs at least one failed
    // answer, with as many hazards and photos as failures.
    if (result == "检查合格" || result == "改正后合格") {
        EXPECT_EQ(failed, 0);
        EXPECT_TRUE(hazards == "0" || hazards.empty()) << hazards;
        EXPECT_TRUE(urls.empty());
    } else if (result == "待检查" || result.rfind("过期", 0) == 0) {
        EXPECT_EQ(answered, 0);  // nothing was checked
        EXPECT_TRUE(urls.empty());
    } else {
        EXPECT_GT(failed, 0);
        EXPECT_EQ(hazards, std::to_string(failed));
        EXPECT_EQ(urls.size(), static_cast<std::size_t>(failed));  // a photo of each hazard
    }
    // Only the day of the check is kept, so that it compares as text with a deadline. Just one
    // result, the order to correct within a time limit, may carry a deadline, and it has to be
    // later than that day.
    std::string day = d.value("CheckTime", "").substr(0, 10), deadline = d.value("EditText_time", "");
    if (result == "责令限期改正") EXPECT_GT(deadline, day) << "a deadline after the check";
    else EXPECT_TRUE(deadline.empty()) << deadline;
}

// Every inspection a list of the demo serves opens as a record that says
// what its row says; the unit is the demo's record of it; the findings fit
// the result.
TEST(DemoStoryTest, EveryInspectionRowOpensARecordThatAgreesWithIt) {
    peers::PlatformServer server;
    ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
    auto inspections = peers::SupervisionRoutes::install(server);
    auto statistics = peers::StatisticsRoutes::install(server, inspections);
    ASSERT_TRUE(server.start());
    auto units = unitRecords();
    std::vector<std::pair<std::string, json>> rows;  // list → row
    // Collects page after page until an empty one comes. The limit of 19 pages stops a route that
    // ignores the page number and would otherwise answer with rows forever.
    auto pages = [&](const std::string& list, const std::function<json(int page)>& page) {
        for (int p = 1; p < 20; ++p) {
            json reply = page(p);
            ASSERT_TRUE(reply.is_object() && reply["returnStatus"].is_array()) << list;
            if (reply["returnStatus"].empty()) break;
            for (const auto& row : reply["returnStatus"]) rows.emplace_back(list, row);
        }
    };
    pages("history", [&](int p) {
        return getJson(server, "/port/mytask/getworkdata/demo", {{"page", std::to_string(p)}, {"pagesize", "10"}});
    });
    for (const char* kind : {"dc", "xc"})
        pages(kind, [&](int p) {
            // The search form's fields travel as one JSON text in a single parameter. "全部" stands
            // for "all" in each filter, so the list is not narrowed.
            json info = {{"Counties", "全部"}, {"Censor", "全部"}, {"pno", std::to_string(p)}, {"InspectionResults", "全部"}};
            return getJson(server, std::string("/jd/") + kind + "/TaskQuery", {{"info", info.dump()}});
        });
    for (const auto& unit : {"U0001", "U0017"})
        pages(unit, [&](int p) {
            // The history of one unit is fetched with a single request, so the second page is
            // answered here with an empty list to end the loop.
            return p == 1 ? getJson(server, std::string("/port/mytask/getworkdata/demo/") + unit) : json{{"returnStatus", json::array()}};
        });
    // Asserted before the comparison so that lists which came back short cannot pass as agreement.
    ASSERT_GT(rows.size(), 24u + 40 + 30);
    for (const auto& [list, row] : rows) {
        std::string id = row.value("TaskId", "");
        SCOPED_TRACE(list + " " + id);
        json reply = getJson(server, "/jd/dcxc/TaskDetail", {{"name", "demo"}, {"id", id}});
        ASSERT_TRUE(reply.is_object() && reply["returnStatus"].is_array());
        ASSERT_EQ(reply["returnStatus"].size(), 1u) << "no record";
        const json& d = reply["returnStatus"][0];
        // Lists show different columns, so a key is compared only if the row has it. The record is
        // then held against the unit's data whatever the row showed.
        for (const char* key : {"TaskId", "NetworkingUnits", "InspectionResults", "CheckContact", "CheckTime", "UnitId"})
            if (row.contains(key)) EXPECT_EQ(d.value(key, ""), row.value(key, "")) << key;
        ASSERT_TRUE(units.count(d.value("NetworkingUnits", ""))) << d.value("NetworkingUnits", "");
        const json& unit = units[d.value("NetworkingUnits", "")];
        EXPECT_EQ(d.value("UnitId", ""), unit.value("id", ""));
        EXPECT_EQ(d.value("UnitAddress", ""), unit.value("Unitaddress", ""));
        EXPECT_EQ(d.value("UnitType", ""), unit.value("Unittype", ""));
        expectFindingsFitTheResult(d);
    }
    // An unknown id is answered with an empty list and not with an error, which is how the app can
    // tell that there is no such record.
    EXPECT_TRUE(getJson(server, "/jd/dcxc/TaskDetail", {{"id", "NO-SUCH-TASK"}})["returnStatus"].empty());
}

// A task's day follows its state on every list that shows it: one still to
// check is not past (its check day, or its deadline on the open list), an
// overdue one's day has passed. Each list shows both states.
TEST(DemoStoryTest, ATasksDayFollowsItsState) {
    peers::PlatformServer server;
    auto inspections = peers::SupervisionRoutes::install(server);
    auto statistics = peers::StatisticsRoutes::install(server, inspections);
    const std::string today = peers::SupervisionRoutes::localToday();
    inspections->setToday(today);  // one day for both, were midnight to pass
    statistics->setToday(today);
    ASSERT_TRUE(server.start());
    // Shared by the lists, which keep the day under different keys. An ASSERT inside ends only
    // this call, and the trace names the list it happened in.
    auto check = [&](const std::string& list, const json& rows, const char* dayKey) {
        SCOPED_TRACE(list);
        int pending = 0, overdue = 0;
        for (const auto& row : rows) {
            std::string result = row.value("InspectionResults", ""), day = row.value(dayKey, "").substr(0, 10);
            SCOPED_TRACE(row.value("TaskId", "") + " " + result + " " + day);
            // The form is checked first because the comparisons below work on text: they put days
            // in the right order only when these are written as yyyy-MM-dd.
            ASSERT_TRUE(std::regex_match(day, std::regex(R"(\d{4}-\d{2}-\d{2})")));
            if (result == "待检查") {
                ++pending;
                // Today still counts as open; a task is overdue only from the day after. Results
                // other than these three states say nothing about the day and are passed over.
                EXPECT_GE(day, today);
            } else if (result == "过期未作业" || result == "过期未复查") {
                ++overdue;
                EXPECT_LT(day, today);
            }
        }
        // Both states have to occur in each list, otherwise one of the two rules would have gone
        // untested.
        EXPECT_GT(pending, 0);
        EXPECT_GT(overdue, 0);
    };
    for (const char* kind : {"dc", "xc"}) {
        json rows = json::array();
        for (int p = 1; p < 20; ++p) {
            json info = {{"Counties", "全部"}, {"Censor", "全部"}, {"pno", std::to_string(p)}, {"InspectionResults", "全部"}};
            json reply = getJson(server, std::string("/jd/") + kind + "/TaskQuery", {{"info", info.dump()}});
            ASSERT_TRUE(reply.is_object() && reply["returnStatus"].is_array());
            if (reply["returnStatus"].empty()) break;
            for (const auto& row : reply["returnStatus"]) rows.push_back(row);
        }
        check(kind, rows, "CheckTime");
    }
    json open = getJson(server, "/port/mytask/onlinework/demo");
    ASSERT_TRUE(open.is_object());
    // The open list is judged by its deadline, while the two query lists above are judged by the
    // day of the check.
    check("open tasks", open["returnStatus"], "Lasttime");
}

// An inspection sent as the form sends it: two hazards with their photos,
// which come last first, and the record lists them in the form's order.
TEST(DemoStoryTest, ACommittedInspectionKeepsItsPhotosInTheFormsOrder) {
    peers::PlatformServer server;
    auto routes = peers::SupervisionRoutes::install(server);
    ASSERT_TRUE(server.start());
    routes->tasks("demo");
    httplib::Client client("127.0.0.1", server.port());
    // In "Contact" an answer and its remark alternate between Φ signs, and Ω ends a group. The two
    // failed answers match the count of 2, the two descriptions and the two times. The deadline is
    // a week from today, so it falls after the check whenever the test runs.
    json record = {{"TaskId", "demo-01"},
                   {"Jieguo", "责令限期改正"},
                   {"Name", "demo"},
                   {"Contact", "不合格Φ压力表 指针偏低Φ不合格Φ箱内无水带Ω合格ΦΦ合格ΦΩ合格Φ"},
                   {"EditText_num", "2"},
                   {"EditText_time", peers::SupervisionRoutes::addDays(peers::SupervisionRoutes::localToday(), 7)},
                   {"ImageDescription", "灭火器压力不足,室内消火栓无水带"},
                   {"Imagetime", "2026-12-12 10:01,2026-12-12 10:02"}};
    ASSERT_TRUE(client.Post("/port/mytask/onlinework/?Committee=", record.dump(), "application/json"));
    for (int k : {1, 0}) {  // the last photo first
        // Each upload brings the description and time of its own photo. As the photos come in
        // reverse, these are what the server has for putting them back into the form's order.
        json info = {{"Type", "6"},
                     {"Serverid", "demo-01"},
                     {"ImageDescription", splitAt(record["ImageDescription"], ",")[k]},
                     {"Imagetime", splitAt(record["Imagetime"], ",")[k]}};
        // The JSON goes into the address, so its quotes, commas and Chinese text have to be
        // percent-encoded first.
        auto reply = client.Post("/port/ImageUpload?info=" + httplib::detail::encode_query_param(info.dump()),
                                 "photo" + std::to_string(k), "image/jpeg");
        ASSERT_TRUE(reply && reply->status == 200);
    }
    json d = getJson(server, "/jd/dcxc/TaskDetail", {{"id", "demo-01"}})["returnStatus"][0];
    EXPECT_EQ(d.value("ImageDescription", ""), record["ImageDescription"]);
    EXPECT_EQ(d.value("Imagetime", ""), record["Imagetime"]);
    auto urls = splitAt(d.value("ImageUrl", ""), ",");
    ASSERT_EQ(urls.size(), 2u);
    // The file number follows arrival and the list follows the form. The form's first photo was
    // sent second, so "/2.jpg" has to stand first.
    EXPECT_TRUE(urls[0].ends_with("/2.jpg") && urls[1].ends_with("/1.jpg")) << d.value("ImageUrl", "");
    EXPECT_EQ(d.value("CheckContact", ""), "演示用户");
    expectFindingsFitTheResult(d);
}

// A unit is where its record says wherever it is named: in the data
// files, in the tasks and temporary tasks the inspections serve.
TEST(DemoStoryTest, AUnitIsAtItsRecordsAddressWhereverItIsNamed) {
    auto units = unitRecords();
    ASSERT_EQ(units.size(), 30u);
    // "成都市锦江区滨江东路9号" → "滨江东路9号": the street and number, after city and county.
    static const std::regex street(R"(([^\d\s,]+?(?:路|街|大道))(\d+)号)");
    // The pattern may take in everything before the street, so the name is cut behind the last
    // city, district, county and punctuation sign in turn: "成都市锦江区滨江东路" loses "成都市", then "锦江区".
    // Text without a street and number gives an empty result.
    auto streetOf = [](const std::string& address) {
        std::smatch m;
        if (!std::regex_search(address, m, street)) return std::string();
        std::string name = m[1].str();
        for (const char* cut : {"市", "区", "县", "，", "、", "号"})
            if (auto at = name.rfind(cut); at != std::string::npos) name = name.substr(at + std::string(cut).size());
        return name + m[2].str() + "号";
    };
    int seen = 0;
    eachRecord([&](const std::string& file, const json& r) {
        std::string named;  // the unit the record is about, by a name field or by the text itself
        for (const char* key : {"Unitname", "unitname", "Unit", "Unite", "UserUnit", "NetworkingUnits", "orgname", "ApplyCustomer"})
            if (units.count(text(r, {key}))) named = text(r, {key});
        for (const auto& [key, value] : r.items()) {
            if (!value.is_string()) continue;
            std::string v = value.get<std::string>(), where = streetOf(v);
            if (where.empty()) continue;
            // A unit named in the text itself takes precedence over the one the record is about,
            // since a message can speak of another unit. With neither known there is no address to
            // compare with.
            std::string unit = named;
            for (const auto& [name, record] : units)
                if (v.find(name) != std::string::npos) unit = name;
            if (unit.empty()) continue;
            ++seen;
            EXPECT_EQ(where, streetOf(units[unit].value("Unitaddress", ""))) << file << ": " << unit << " " << key << " " << v;
        }
    });
    EXPECT_GT(seen, 40);
    peers::PlatformServer server;
    auto routes = peers::SupervisionRoutes::install(server);
    ASSERT_TRUE(server.start());
    for (const auto& task : routes->tasks("demo")) {
        const json& unit = units[task.value("NetworkingUnits", "")];
        EXPECT_EQ(task.value("UnitAddress", ""), unit.value("Unitaddress", "")) << task.value("TaskId", "");
        EXPECT_EQ(task.value("UnitType", ""), unit.value("Unittype", "")) << task.value("TaskId", "");
    }
    // The temporary task is asked for by the unit's id, and has to come back as exactly one task
    // that carries the name, address and community of that unit's record.
    for (const auto& [name, unit] : units) {
        json reply = getJson(server, "/port/fireinmation/GetJdcfgitem", {{"id", ""}, {"name", "xwg"}, {"id2", unit.value("id", "")}});
        ASSERT_TRUE(reply.is_object() && reply["returnStatus"].is_array() && reply["returnStatus"].size() == 1u) << name;
        const json& task = reply["returnStatus"][0];
        EXPECT_EQ(task.value("NetworkingUnits", ""), name);
        EXPECT_EQ(task.value("UnitAddress", ""), unit.value("Unitaddress", "")) << name;
        EXPECT_EQ(task.value("Community", ""), unit.value("Community", "")) << name;
    }
}

// The counters a list sends over its rows count those rows: all of them,
// the life cycles ending within 89 days, the ended ones.
TEST(DemoStoryTest, AListsCountersCountItsRows) {
    peers::PlatformServer server;
    ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
    ASSERT_TRUE(server.start());
    int lists = 0;
    for (const auto& route : peers::demoRoutes(peers::demoDataDir() + "/routes/units.json")) {
        std::string path = route.value("path", "");
        // Only list routes with a "*" in the path are requested; the star is where the page number
        // goes.
        if (!route.contains("list") || path.find('*') == std::string::npos) continue;
        std::map<std::string, std::string> params = route.value("params", std::map<std::string, std::string>{});
        httplib::Params query(params.begin(), params.end());
        json rows = json::array(), first;
        // Just the routes marked this way take their page from the path. The others answer alike
        // for each number, so they are asked once; asking on would count their rows again.
        const bool paged = route["list"].value("page", json()) == "path";
        for (int page = 1; page < 20; ++page) {
            std::string at = path;  // the page number stands where the path has "*"
            at.replace(at.find('*'), 1, std::to_string(page));
            json reply = getJson(server, at, query);
            ASSERT_TRUE(reply.is_object() && reply["returnStatus"].is_array()) << at;
            if (page == 1) first = reply;
            if (reply["returnStatus"].empty()) break;
            for (const auto& r : reply["returnStatus"]) rows.push_back(r);
            if (!paged) break;
        }
        // The counters are read from the first page but cover the whole list, so they are compared
        // with the rows of all pages together. Lists that send no counters are left out.
        if (!first.contains("TotalCount")) continue;
        ++lists;
        SCOPED_TRACE(path + " " + json(params).dump());
        int ending = 0, ended = 0;
        for (const auto& r : rows) {
            std::string life = text(r, {"LifeCycle"});
            std::erase(life, ' ');
            // A row whose life cycle is not a whole number still counts towards the total, but to
            // neither of the other two counters.
            if (!std::regex_match(life, std::regex(R"(-?\d+)"))) continue;
            int days = std::stoi(life);
            // Both ends are included, so 1 and 89 days are ending while 90 is not. A negative
            // number has ended, and 0 falls into neither group.
            ending += days >= 1 && days <= 89;
            ended += days < 0;
        }
        EXPECT_EQ(first.value("TotalCount", ""), std::to_string(rows.size()));
        EXPECT_EQ(first.value("Matureness", ""), std::to_string(ending));
        EXPECT_EQ(first.value("ExpriedCount", ""), std::to_string(ended));
    }
    EXPECT_GE(lists, 4);
}

// A unit is online while one of its gateways is; its buildings' floors
// make up its floor area; a law's text names the issuer and date its row does;
// every photo listed has its time and description.
TEST(DemoStoryTest, RecordsAgreeWithTheRecordsTheyAreMadeOf) {
    auto units = unitRecords();
    std::map<std::string, std::set<std::string>> gateways;  // unit → gateway states
    std::map<std::string, double> floorArea;                // unit id → footprint × floors of its buildings
    std::map<std::string, std::string> buildingUnit;        // building no → unit id
    std::map<std::string, std::pair<std::string, std::string>> laws;  // id → issuer, date
    std::map<std::string, std::string> lawTexts;
    eachRecord([&](const std::string& file, const json& r) {
        if (r.contains("GetwayAddress") && r.contains("NetworkStatus")) gateways[text(r, {"UserUnit"})].insert(text(r, {"NetworkStatus"}));
        if (r.contains("Constructionsname") && r.contains("Groundflores")) {
            buildingUnit[text(r, {"No"})] = text(r, {"Unit"});
            // Adds up over a unit's buildings, floors below ground included: a footprint of 1000
            // with 20 floors above and 2 below adds 22000. "Constructionarea" is the footprint in
            // a building's record but the whole floor area in the unit's.
            floorArea[text(r, {"Unit"})] += std::stod(text(r, {"Constructionarea"})) *
                                            (std::stod(text(r, {"Groundflores"})) + std::stod(text(r, {"Underground"})));
        }
        if (r.contains("Source") && r.contains("CreatedTime")) laws[text(r, {"Id"})] = {text(r, {"Source"}), text(r, {"CreatedTime"})};
        // The path starts with a slash, so the first piece is empty: "", "port", "train", "rule",
        // and the law's id as piece 4.
        if (std::string path = text(r, {"path"}); path.rfind("/port/train/rule/", 0) == 0 && r.contains("body"))
            lawTexts[splitAt(path, "/")[4]] = r["body"].value("returnStatus", "");
        // The same three facts stand under different keys in different records: the photos, their
        // times and their descriptions, with the sign that parts them. A record is checked for
        // each row of this table whose photo and time keys it has.
        for (auto [url, time, note, sep] : {std::tuple{"ImageUrl", "ImageTime", "ImageDescription", "Φ"},
                                            {"ImageUrl", "Imagetime", "ImageDescription", ","},
                                            {"PicUrl", "PicTime", "PicDescription", ","},
                                            {"Imageurl", "Imagetime", "Imageramker", ","}}) {
            std::string photos = text(r, {url});
            if (photos.empty() || !r.contains(time)) continue;
            // A photo list that contains Φ is split there whatever the table says, since the same
            // keys are used with both signs. The times and descriptions then have to use that sign
            // as well.
            std::string s = photos.find("Φ") != std::string::npos ? "Φ" : sep;
            EXPECT_EQ(splitAt(text(r, {time}), s).size(), splitAt(photos, s).size()) << file << ": " << photos;
            EXPECT_EQ(splitAt(text(r, {note}), s).size(), splitAt(photos, s).size()) << file << ": " << photos;
        }
    });
    ASSERT_FALSE(gateways.empty());
    for (const auto& [name, states] : gateways) {
        ASSERT_TRUE(units.count(name)) << name;
        // A single gateway online is enough; the unit is offline only when none of its gateways
        // shows the online state.
        EXPECT_EQ(units[name].value("Networkstatus", ""), states.count("在线") ? "在线" : "离线") << name;
    }
    ASSERT_FALSE(floorArea.empty());
    for (const auto& [name, unit] : units)
        if (floorArea.count(unit.value("id", "")))
            EXPECT_NEAR(floorArea[unit.value("id", "")], std::stod(unit.value("Constructionarea", "0")), 1) << name;
    ASSERT_GE(lawTexts.size(), 5u);
    for (const auto& [id, body] : lawTexts) {
        ASSERT_TRUE(laws.count(id)) << id;
        // Looks for the opening bracket, the issuer and the date in one piece, so both have to be
        // right and stand together. What follows the date is left open.
        EXPECT_NE(body.find("（" + laws[id].first + "，" + laws[id].second), std::string::npos) << id;
    }
}

// The records of what the demo user sent name the person, not the account,
// and are listed newest first.
TEST(DemoStoryTest, SentRecordsNameThePersonAndComeNewestFirst) {
    eachRecord([&](const std::string& file, const json& r) {
        // A missing key reads as empty and passes; only the account name itself is refused, in
        // each of the four fields that name a person.
        for (const char* key : {"Contact", "Applyuser", "applypeople", "CheckContact"})
            EXPECT_NE(text(r, {key}), "demo") << file << ": " << key;
    });
    // The rows are taken from the data files as written, so this checks the stored order and not a
    // sorting by the server. Each list keeps its time under a key of its own.
    for (auto [file, path, time] : {std::tuple{"office-service.json", "/port/myoffice/applyHis", "Applytime"},
                                    {"office-complaints.json", "/port/complaint/*/Record/", "Complaintstime"},
                                    {"office-attendance.json", "/port/AttendanceGet", "Date"}}) {
        for (const auto& [at, rows] : peers::demoRows(peers::demoDataDir() + "/routes/" + file)) {
            // A file can hold several lists; only the one whose path, with its star, is written
            // exactly as in the table is checked for order.
            if (at != path) continue;
            ASSERT_GE(rows.size(), 2u) << file;
            for (std::size_t i = 1; i < rows.size(); ++i)
                EXPECT_GE(rows[i - 1].value(time, ""), rows[i].value(time, "")) << file << " row " << i;
        }
    }
}

}  // namespace
