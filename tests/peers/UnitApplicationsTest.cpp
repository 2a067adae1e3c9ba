/*
 * Follows a unit's application through UnitApplications: committed with its site plan as the
 * request body, given photos by later uploads that name its id, listed ahead of the demo rows,
 * then decided once. The fixture gives each test a fresh server with demo data, so nothing sent in
 * one test shows in another. Pictures are fetched from the addresses in the list, which the same
 * server must answer.
 */
#include "peers/UnitApplications.h"

#include <httplib.h>

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/ImageRoutes.h"
#include "peers/PlatformServer.h"
#include "JsonGet.h"

namespace {

using nlohmann::json;

using peerstest::get;

// Puts the parameters into the query and sends the body as raw bytes. A failed request or a status
// other than 200 gives a null value, and a body that is not JSON gives a discarded one instead of
// an exception, so callers can test for is_object().
json post(peers::PlatformServer& server, const std::string& path, const httplib::Params& params, const std::string& body) {
    httplib::Client c("127.0.0.1", server.port());
    auto res = c.Post(path + "?" + httplib::detail::params_to_query_str(params), body, "application/octet-stream");
    if (!res || res->status != 200) return nullptr;
    return json::parse(res->body, nullptr, false);
}

class UnitApplicationsPeer : public ::testing::Test {
protected:
    peers::PlatformServer server;
    std::shared_ptr<peers::UnitApplications> peer;
    void SetUp() override {
        std::vector<std::string> errors;
        ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
        ASSERT_TRUE(errors.empty()) << errors.front();
        ASSERT_TRUE(server.start());
        // Installed on a server that already runs, so its routes must take effect without a
        // restart.
        peer = peers::UnitApplications::install(server, peers::demoDataDir());
    }
    // Runs even when an assertion in SetUp() failed, in which case the test body is skipped.
    void TearDown() override { server.stop(); }
    json list() { return get(server, "/port/requestschanged/xwg")["returnStatus"]; }
};

TEST_F(UnitApplicationsPeer, TheDemoListsEveryStatusDatedBackFromTodayWithPicturesItServes) {
    json rows = list();
    ASSERT_GE(rows.size(), 6u);
    std::set<std::string> statuses;
    for (const auto& r : rows) {
        statuses.insert(r.value("applyfettle", ""));
        // Nineteen characters is the length of a full time with seconds, as in "2026-12-12
        // 10:30:00".
        EXPECT_EQ(r.value("applytime", "").size(), 19u) << r.dump();
        for (const auto& url : {r.value("pmturl", ""), r.value("imgurl", "")}) {
            if (url.empty()) continue;
            // imgurl may hold several addresses joined by commas, and only the first is fetched.
            // Without a comma, find() gives npos and the whole string is taken.
            std::string first = url.substr(0, url.find(','));
            ASSERT_EQ(first.rfind(server.baseUrl(), 0), 0u) << first;
            httplib::Client c("127.0.0.1", server.port());
            // The base address ends in a slash, so cutting it off leaves "img/..." and the leading
            // slash has to be put back.
            auto res = c.Get("/" + first.substr(server.baseUrl().size()));
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200) << first;
        }
    }
    // Equal sets mean that each of the three statuses occurs and that no other does.
    EXPECT_EQ(statuses, (std::set<std::string>{"待处理", "通过", "未通过"}));
    json area = get(server, "/port/requestschanged/xwg/AddRequest/");
    ASSERT_TRUE(area.is_object());
    EXPECT_EQ(area["returnStatus"][0], (json{{"countie", "锦江区"}, {"street", "红星路街道"}, {"community", "红星社区"}}));
}

TEST_F(UnitApplicationsPeer, AnApplicationKeepsItsSitePlanAndPhotosAndLeadsTheListUntilApproved) {
    json info = {{"id", ""},           {"quxian", "青羊区"}, {"Jiedao", "红星路街道"}, {"shequ", "西御社区"},
                 {"unitname", "A&B"}, {"unittype", "2"},    {"siteid", ""},           {"type", "1"}};
    // The indented dump puts line breaks into the query, which must survive its encoding. The body
    // starts with bytes that are not valid UTF-8, so it has to travel untouched.
    json reply = post(server, "/port/requestschanged/xwg/AddCommit", {{"info", info.dump(2)}}, "\xFF\xD8plan");
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply.value("returnCode", ""), "0");
    std::string id = reply.value("id", "");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(post(server, "/port/requestschanged/xwg/AddCommit", {{"info", "not json"}}, "").value("returnCode", ""), "1");

    json photo = {{"Serverid", id}, {"Type", "8"}, {"ImageDescription", "正门"}, {"Imagetime", "2026-12-12 10:30:00"}};
    EXPECT_EQ(post(server, "/port/ImageUpload", {{"info", photo.dump()}}, "\xFF\xD8one").value("returnCode", ""), "0");
    // Refuses one upload; that photo must leave no trace, so the application still has a single
    // photo below.
    peer->images().refuseUpload(1);
    EXPECT_EQ(post(server, "/port/ImageUpload", {{"info", photo.dump()}}, "\xFF\xD8two").value("returnCode", ""), "1");
    ASSERT_EQ(peer->applications().size(), 1u);
    ASSERT_EQ(peer->applications()[0].photos.size(), 1u);
    EXPECT_EQ(peer->applications()[0].photos[0].description, "正门");

    json first = list()[0];
    EXPECT_EQ(first.value("unitname", ""), "A&B");
    // The new number follows the stored applications' (SQ6101 … SQ6108); their
    // times stay what they were from one fetch to the next.
    EXPECT_EQ(first.value("applyno", ""), "SQ6109");
    // Row 0 is the new application, so row 1 is the first of the stored ones.
    json stored = list()[1];
    EXPECT_EQ(stored.value("applytime", ""), list()[1].value("applytime", ""));
    EXPECT_EQ(stored.value("applytime", "").substr(17), "00") << stored.value("applytime", "");
    EXPECT_EQ(first.value("unittype", ""), "重点单位");
    EXPECT_EQ(first.value("applyfettle", ""), "待处理");
    // The site plan is named after the id with "-plan", the photos after it with a number counted
    // from 1.
    EXPECT_EQ(first.value("pmturl", ""), server.baseUrl() + "img/applications/" + id + "-plan.jpg");
    EXPECT_EQ(first.value("imgurl", ""), server.baseUrl() + "img/applications/" + id + "-1.jpg");
    httplib::Client c("127.0.0.1", server.port());
    auto picture = c.Get("/img/applications/" + id + "-1.jpg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->body, "\xFF\xD8one");

    // An approval with the new unit's empty id and building; a second one is refused.
    std::string no = first.value("applyno", "");
    // The segment before zwg carries the decision: 1 leaves the application as 未通过. The empty
    // segments at the end must still match the route.
    EXPECT_EQ(get(server, "/port/requestschanged/1/zwg/Detail/" + no + "///").value("returnCode", ""), "0");
    EXPECT_EQ(list()[0].value("applyfettle", ""), "未通过");
    // Asks for the other decision on the same number: the first one stands, and the message
    // differs from the one for an unknown number.
    json again = get(server, "/port/requestschanged/0/zwg/Detail/" + no + "///");
    EXPECT_EQ(again.value("returnCode", ""), "1");
    EXPECT_EQ(again.value("returnMsg", ""), "该申请已处理");
    EXPECT_EQ(get(server, "/port/requestschanged/0/zwg/Detail/SQ0000///").value("returnMsg", ""), "申请不存在");
}

}  // namespace
