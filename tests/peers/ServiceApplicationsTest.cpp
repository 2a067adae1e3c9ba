#include "peers/ServiceApplications.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/JsonGet.h"
#include "peers/PlatformServer.h"

namespace {

using nlohmann::json;

using peerstest::get;

// "SQ" and the day of the application, as the stored ones read.
std::string dayNumber(const json& application) {
    std::string day = application.value("Applytime", "").substr(0, 10);
    std::erase(day, '-');
    return "SQ" + day;
}

TEST(ServiceApplications, ASentApplicationLeadsTheDemoListNumberedByItsDayAsTheStoredOnes) {
    peers::PlatformServer server;
    std::vector<std::string> errors;
    ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
    auto applications = peers::ServiceApplications::install(server, peers::demoDataDir());
    ASSERT_TRUE(server.start());

    json before = get(server, "/port/myoffice/applyHis", {{"name", "demo"}});
    ASSERT_TRUE(before.is_object());
    std::size_t stored = before["returnStatus"].size();
    ASSERT_GT(stored, 0u);
    for (const auto& a : before["returnStatus"]) EXPECT_EQ(a.value("Num", ""), dayNumber(a));

    json record = {{"SystemType", "防排烟系统"}, {"Type", "维修"}, {"Title", "风机 & 阀门"}, {"SystemName", "排烟风机"},
                   {"Applytime", "2026-12-12 10:30"}, {"Contact", "张伟"}};
    json reply = get(server, "/port/myoffice/applyOnline", {{"Putstatusre", record.dump()}});
    EXPECT_EQ(reply.value("returnCode", ""), "0");
    EXPECT_EQ(reply.value("id", ""), " 20 261212 ");  // its day
    EXPECT_EQ(get(server, "/port/myoffice/applyOnline", {{"Putstatusre", "<not json>"}}).value("returnCode", ""), "1");

    json after = get(server, "/port/myoffice/applyHis", {{"name", "demo"}})["returnStatus"];
    ASSERT_EQ(after.size(), stored + 1);
    EXPECT_EQ(after[0].value("Num", ""), "SQ20261212");
    EXPECT_EQ(after[0].value("Title", ""), "风机 & 阀门");
    EXPECT_EQ(after[0].value("DeviceName", ""), "排烟风机");
    EXPECT_EQ(after[0].value("Applystatus", ""), "待调度");
    EXPECT_EQ(after[1], before["returnStatus"][0]);

    // A day whose number is taken (sent or stored) gives the next one free.
    for (auto [time, number] : {std::pair{"2026-12-12 16:00", "SQ20261213"}, {"2026-12-03 09:00", "SQ20261204"}}) {
        record["Applytime"] = time;
        ASSERT_EQ(get(server, "/port/myoffice/applyOnline", {{"Putstatusre", record.dump()}}).value("returnCode", ""), "0");
        EXPECT_EQ(get(server, "/port/myoffice/applyHis", {{"name", "demo"}})["returnStatus"][0].value("Num", ""), number);
    }
    server.stop();
}

}  // namespace
