// Lists of the demo data set are filtered and paged per request, as the
// platform server answers the monitoring screens' "search" texts.
#include "peers/ListRoutes.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>

#include "os/Url.h"
#include "testsupport/TestHome.h"

namespace {

using nlohmann::json;
using peers::PlatformServer;

// Gives each test its own server with the shipped demo data, loaded before the server starts
// listening. Tests ask through rows(), so they see the filtered lists as a client would.
class ListRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> errors;
        ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
        ASSERT_TRUE(errors.empty()) << errors.front();
        ASSERT_TRUE(server.start());
    }
    // "returnStatus" of a GET (null when the reply is no such list).
    json rows(const std::string& path, const std::string& param = "", const std::string& value = "") const {
        httplib::Client c("127.0.0.1", server.port());
        // The value is already escaped below; encoding the target again would turn each "%" into
        // "%25".
        c.set_url_encode(false);
        std::string target = path;
        if (!param.empty()) target += "?" + param + "=" + os::Url::escapeComponent(value);
        auto res = c.Get(target.c_str());
        if (!res || res->status != 200) return nullptr;
        auto doc = json::parse(res->body, nullptr, false);
        // A failed request gives null, while a page without rows gives an empty array. Callers
        // rely on the difference to tell an empty result from a broken one.
        if (!doc.is_object() || doc.value("returnCode", "") != "0") return nullptr;
        return doc.value("returnStatus", json());
    }
    PlatformServer server;
};

// "search" holds the unit name and then the state, parted by a comma. An empty position doesn't
// filter, a filled one must equal the whole field, and a third position is ignored. A page holds
// ten rows, so the 24 alarms fill pages of 10, 10 and 4, and page 4 is empty.
TEST_F(ListRoutesTest, FireAlarmsAreFilteredByTheSearchPositionsAndPaged) {
    const std::string page = "/port/fireinmation/demo/GetFireData/";
    struct Case {
        const char* search;
        int page;
        std::size_t rows;
        const char* orgname;    // every row's, when set
        const char* statedesc;  // every row's, when set
    } cases[] = {
        {",", 1, 10, nullptr, nullptr},
        {",", 3, 4, nullptr, nullptr},  // 24 alarms
        {",", 4, 0, nullptr, nullptr},
        {"滨江大厦,", 1, 6, "滨江大厦", nullptr},
        {",火警", 1, 8, nullptr, "火警"},
        {"滨江大厦,火警", 1, 2, "滨江大厦", "火警"},
        {"滨江大厦,火警", 2, 0, nullptr, nullptr},
        {"", 1, 10, nullptr, nullptr},           // no positions: everything
        {"无此单位,", 1, 0, nullptr, nullptr},
        {"滨江,", 1, 0, nullptr, nullptr},        // a position is the whole name
        {"滨江大厦,火警,多余", 1, 2, "滨江大厦", "火警"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.search) + " page " + std::to_string(c.page));
        json got = rows(page + std::to_string(c.page) + "/", "search", c.search);
        // Also guards the cases that expect no rows: null has size 0 too and would pass the size
        // check.
        ASSERT_TRUE(got.is_array());
        EXPECT_EQ(got.size(), c.rows);
        for (const auto& r : got) {
            if (c.orgname) {
                EXPECT_EQ(r.value("orgname", ""), c.orgname);
            }
            if (c.statedesc) {
                EXPECT_EQ(r.value("statedesc", ""), c.statedesc);
            }
        }
    }
    // Pages follow each other without gaps or repeats.
    std::set<std::string> ids;
    for (int p = 1; p <= 3; ++p)
        for (const auto& r : rows(page + std::to_string(p) + "/", "search", ",")) ids.insert(r.value("eventid", ""));
    // The three pages bring 10 + 10 + 4 rows; the set reaches 24 only if no event id comes twice.
    EXPECT_EQ(ids.size(), 24u);
    // Any account's list; a page that is no number is empty.
    EXPECT_EQ(rows("/port/fireinmation/xw01/GetFireData/1/", "search", ",").size(), 10u);
    EXPECT_EQ(rows(page + "x/", "search", ",").size(), 0u);
    // Pages count from 1, and 0 is not taken for the first page.
    EXPECT_EQ(rows(page + "0/", "search", ",").size(), 0u);
}

// Here "search" has four positions: district, street, community and state letter. The area fields
// serve for matching and must not appear in the rows sent.
TEST_F(ListRoutesTest, GatewaysMatchTheAreaAndTheStateLetterWithoutSendingTheAreaFields) {
    const std::string page = "/port/management/networkOnline/1/";
    json all = rows(page, "search", ",,,");
    ASSERT_EQ(all.size(), 10u);
    EXPECT_FALSE(all[0].contains("Counties"));
    for (const char* state : {"Y", "N"}) {
        json got = rows(page, "search", std::string(",,,") + state);
        ASSERT_FALSE(got.empty()) << state;
        // The request uses a letter while the row carries the text shown on screen: Y stands for
        // 在线, N for 离线.
        for (const auto& r : got) EXPECT_EQ(r.value("NetworkStatus", ""), std::string(state) == "Y" ? "在线" : "离线");
    }
    json street = rows(page, "search", "锦江区,春熙路街道,,");
    json community = rows(page, "search", "锦江区,春熙路街道,和平社区,");
    EXPECT_FALSE(community.empty());
    // Naming the community as well must narrow the street's rows. Both counts are of page 1, so
    // the community needs fewer rows than a full page for this to hold.
    EXPECT_LT(community.size(), street.size());
    // All filled positions have to match: the street has gateways, but not in this district.
    EXPECT_TRUE(rows(page, "search", "高新区,春熙路街道,,").empty());
}

// Calls the selection directly, without a server, and then loads a route file with malformed
// lists.
TEST(ListRoutes, MembersOfAJsonQueryKeywordsAndMalformedLists) {
    // Two queries on three rows: "info" carries a JSON object whose "Street" member is compared
    // with the field, and "Search" looks for its text anywhere in the unit name.
    json list = {{"rows", {{{"UnitName", "滨江大厦"}, {"Street", "芳草街街道"}},
                           {{"UnitName", "锦城广场"}, {"Street", "桂溪街道"}},
                           {{"UnitName", "滨江花园"}, {"Street", "桂溪街道"}}}},
                 {"queries", {{{"param", "info"}, {"members", {{"Street", {{"field", "Street"}}}}}},
                              {{"param", "Search"}, {"field", "UnitName"}, {"match", "contains"}}}}};
    auto count = [&](std::multimap<std::string, std::string> params) {
        peers::RecordedRequest r;
        r.params = std::move(params);
        return peers::ListRoutes::select(list, r).size();
    };
    EXPECT_EQ(count({}), 3u);
    // Only members named in the list's query filter, so "name" changes nothing and both 桂溪街道 rows
    // stay.
    EXPECT_EQ(count({{"info", R"({"Street":"桂溪街道","name":"x"})"}}), 2u);
    EXPECT_EQ(count({{"info", R"({"Street":""})"}}), 3u);
    // A value that doesn't parse as JSON filters nothing, just like the empty member above.
    EXPECT_EQ(count({{"info", "not json"}}), 3u);
    EXPECT_EQ(count({{"Search", "滨江"}}), 2u);
    // Queries add up: 滨江 leaves 滨江大厦 and 滨江花园, and only the second lies in 桂溪街道.
    EXPECT_EQ(count({{"Search", "滨江"}, {"info", R"({"Street":"桂溪街道"})"}}), 1u);

    testsupport::TestHome home;
    std::filesystem::create_directories(home.path() + "/data/routes");
    std::ofstream(home.path() + "/data/routes/bad.json")
        << R"([{"path": "/a/*/", "list": {"rows": 3}}, {"path": "/b/*/", "list": {"rows": [], "page": "query"}},
               {"path": "/c/*/", "list": {"rows": [1]}}, {"path": "/d/", "list": {"rows": []}}])";
    PlatformServer server;
    std::vector<std::string> errors;
    // Of the four routes only "/d/" is usable. A number as "rows", "query" as "page" and a row
    // that is no object are each reported, and they don't keep the good route in the same file
    // from loading.
    EXPECT_EQ(server.loadData(home.path() + "/data", &errors), 1u);
    EXPECT_EQ(errors.size(), 3u);
}

}  // namespace
