// The demo's alarms and faults tell their times as a device would: a count
// of one has one time, and the latest report never comes before the first.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "os/DateFormat.h"
#include "peers/PlatformServer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string text(const json& r, const char* key) {
    auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Every object of a route file, depth first.
void eachObject(const json& v, const std::function<void(const json&)>& visit) {
    if (v.is_object()) visit(v);
    if (v.is_structured())
        for (const auto& child : v) eachObject(child, visit);
}

TEST(DemoAlarmTimes, ACountOfOneHasOneTimeAndTheLatestComesAfterTheFirst) {
    int seen = 0;
    std::map<std::string, std::string> firstOf;  // event → its first time, from its record
    std::map<std::string, std::string> listed;   // event → the time its list row shows
    for (const char* file : {"monitoring-fire-alarms.json", "monitoring-faults.json"}) {
        SCOPED_TRACE(file);
        std::ifstream in(fs::path(peers::demoDataDir()) / "routes" / file);
        json routes = json::parse(in, nullptr, false);
        ASSERT_TRUE(routes.is_array());
        eachObject(routes, [&](const json& r) {
            if (r.contains("doccurtime")) listed[text(r, "eventid")] = text(r, "doccurtime");
            if (!r.contains("Alarmtimes")) return;
            ++seen;
            std::string id = text(r, "eventid") + text(r, "faultno");
            std::string first = text(r, "dreceivetime"), latest = text(r, "RecentTime");
            auto from = os::DateFormat::parse(first, "yyyy-MM-dd HH:mm:ss");
            auto to = os::DateFormat::parse(latest, "yyyy-MM-dd HH:mm:ss");
            ASSERT_TRUE(from && to) << id << ": " << first << " / " << latest;
            int count = 0;
            try {
                count = std::stoi(text(r, "Alarmtimes"));
            } catch (...) {
            }
            EXPECT_GE(count, 1) << id;
            if (count == 1) EXPECT_EQ(latest, first) << id << ": one report, two times";
            EXPECT_GE(*to, *from) << id << ": the latest " << latest << " before the first " << first;
            if (!text(r, "eventid").empty()) firstOf[id] = first;
        });
    }
    EXPECT_GE(seen, 60);
    // A list row shows its alarm's first time.
    ASSERT_GE(listed.size(), 40u);
    for (const auto& [id, time] : listed)
        if (firstOf.count(id)) EXPECT_EQ(time, firstOf[id]) << id;
}

}  // namespace
