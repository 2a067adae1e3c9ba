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
        std::string send, param, list;
        json record;
        std::string id, key, value;
    } cases[] = {
        {"/port/complaint/Commit", "info", "/port/complaint/demo/Record/",
         {{"Title", "门禁 & 报警"}, {"Type", "服务投诉"}, {"ComplaintClass", "物业"}, {"Time", "2026-12-12 10:30"}},
         "C 78", "Complaintsstatus", "待受理"},
        {"/port/AttendancePut", "Status", "/port/AttendanceGet",
         {{"Description", "值班, 签到"}, {"Date", "2026-12-12"}, {"Time", "10:30:00"}, {"fLongitude", "104.1"}},
         " 5 02 ", "Description", "值班, 签到"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.send);
        json before = get(server, c.list, {{"name", "demo"}});
        ASSERT_TRUE(before.is_object());
        std::size_t stored = before["returnStatus"].size();
        ASSERT_GT(stored, 0u);
        json reply = get(server, c.send, {{c.param, c.record.dump()}});
        EXPECT_EQ(reply.value("returnCode", ""), "0");
        EXPECT_EQ(reply.value("id", ""), c.id);
        EXPECT_EQ(get(server, c.send, {{c.param, "<not json>"}}).value("returnCode", ""), "1");
        json after = get(server, c.list, {{"name", "demo"}})["returnStatus"];
        ASSERT_EQ(after.size(), stored + 1);
        EXPECT_EQ(after[0].value(c.key, ""), c.value);
        EXPECT_EQ(after[1], before["returnStatus"][0]);
    }
    json complaints = get(server, "/port/complaint/demo/Record/")["returnStatus"];
    EXPECT_EQ(complaints[0].value("Num", ""), "TS78");
    EXPECT_EQ(complaints[0].value("ComplaintsClass", ""), "物业");
    EXPECT_EQ(complaints[0].value("Complaintstime", ""), "2026-12-12 10:30");
    server.stop();
}

}  // namespace
