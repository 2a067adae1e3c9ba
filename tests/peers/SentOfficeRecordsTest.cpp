/*
 * Sends records to a PlatformServer loaded with the demo data and checks how they come back in its
 * lists. Each test reads a list as it stands, sends one good record and one malformed one, then
 * reads the list again. The new row must come first, and the former first row must follow it
 * unchanged. Stored rows are the baseline, so the demo data is loaded and SentOfficeRecords
 * installed before the server starts.
 */
#include "peers/SentOfficeRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/JsonGet.h"
#include "peers/PlatformServer.h"

namespace {

using nlohmann::json;

using peerstest::get;

TEST(SentOfficeRecords, ASentComplaintAndCheckInLeadTheirDemoLists) {
    peers::PlatformServer server;
    std::vector<std::string> errors;
    ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
    auto records = peers::SentOfficeRecords::install(server, peers::demoDataDir());
    ASSERT_TRUE(server.start());

    struct Case {
        // Each route takes the record as JSON text in a query parameter of its own name: info for
        // a complaint, Status for a check-in.
        std::string send, param, list;
        json record;
        std::string id, key, value;
    } cases[] = {
        {"/port/complaint/Commit", "info", "/port/complaint/demo/Record/",
         {{"Title", "门禁 & 报警"}, {"Type", "服务投诉"}, {"ComplaintClass", "物业"}, {"Time", "2026-12-12 10:30"},
          {"Contact", "demo"}},
         "C 1202", "Complaintsstatus", "待受理"},
        {"/port/AttendancePut", "Status", "/port/AttendanceGet",
         {{"Description", "值班, 签到"}, {"Date", "2026-12-12"}, {"Time", "10:30:00"}, {"fLongitude", "104.1"}},
         " 5 02 ", "Description", "值班, 签到"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.send);
        json before = get(server, c.list, {{"name", "demo"}});
        ASSERT_TRUE(before.is_object());
        std::size_t stored = before["returnStatus"].size();
        // At least one stored row is needed, since before's row 0 is compared with row 1
        // afterwards.
        ASSERT_GT(stored, 0u);
        json reply = get(server, c.send, {{c.param, c.record.dump()}});
        EXPECT_EQ(reply.value("returnCode", ""), "0");
        EXPECT_EQ(reply.value("id", ""), c.id);
        // Sent between the good record and the second read, so the count of stored + 1 also shows
        // that a refused record adds no row.
        EXPECT_EQ(get(server, c.send, {{c.param, "<not json>"}}).value("returnCode", ""), "1");
        json after = get(server, c.list, {{"name", "demo"}})["returnStatus"];
        ASSERT_EQ(after.size(), stored + 1);
        EXPECT_EQ(after[0].value(c.key, ""), c.value);
        EXPECT_EQ(after[1], before["returnStatus"][0]);
    }
    json complaints = get(server, "/port/complaint/demo/Record/")["returnStatus"];
    // Numbered after the stored ones, the complainant named as a person.
    EXPECT_EQ(complaints[0].value("Num", ""), "TS1202");
    EXPECT_EQ(complaints[0].value("Contact", ""), "演示用户");
    // The list has keys of its own: ComplaintClass comes back as ComplaintsClass, and Time as
    // Complaintstime.
    EXPECT_EQ(complaints[0].value("ComplaintsClass", ""), "物业");
    EXPECT_EQ(complaints[0].value("Complaintstime", ""), "2026-12-12 10:30");
    server.stop();
}

TEST(SentOfficeRecords, ASentNotificationLeadsTheSentListInEveryPeriodAndPagesStayTen) {
    peers::PlatformServer server;
    ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
    // The returned handle is dropped here; the routes must go on answering without it.
    peers::SentOfficeRecords::install(server, peers::demoDataDir());
    ASSERT_TRUE(server.start());
    const std::string list = "/port/myoffice/notificationRecord";
    json before = get(server, list, {{"page", "1"}, {"search", "2"}})["returnStatus"];
    // A full page is needed: only then does one more row push the tenth off it.
    ASSERT_EQ(before.size(), 10u);

    json record = {{"name", "demo"}, {"title", "通道\"清理\""}, {"content", "本周内完成"}, {"type", "主管部门人员"},
                   {"rolenames", "值班员"}, {"orgnames", ""}};
    EXPECT_EQ(get(server, "/port/myoffice/OnlineNotification", {{"PutData", record.dump()}}).value("returnCode", ""), "0");
    // Valid JSON, but an array and not an object, so it is refused as well.
    EXPECT_EQ(get(server, "/port/myoffice/OnlineNotification", {{"PutData", "[1]"}}).value("returnCode", ""), "1");
    for (const char* period : {"0", "1", "2"}) {
        SCOPED_TRACE(period);
        json page = get(server, list, {{"page", "1"}, {"search", period}})["returnStatus"];
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(page[0].value("title", ""), "通道\"清理\"");
        EXPECT_EQ(page[0].value("rolenames", ""), "值班员");
        EXPECT_EQ(page[0].value("id", ""), "S101");
        EXPECT_FALSE(page[0].contains("Periods"));  // a filter field, not sent
    }
    json after = get(server, list, {{"page", "1"}, {"search", "2"}})["returnStatus"];
    ASSERT_EQ(after.size(), 10u);
    // Page 1 is now the new row and before[0] to before[8], which leaves before[9] to open page 2.
    EXPECT_EQ(after[1], before[0]);
    // The last of page 1 moved on to page 2.
    EXPECT_EQ(get(server, list, {{"page", "2"}, {"search", "2"}})["returnStatus"][0], before[9]);
    server.stop();
}

}  // namespace
