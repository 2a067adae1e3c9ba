#include "peers/ServiceApplications.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/JsonGet.h"
#include "peers/PlatformServer.h"

namespace {

using nlohmann::json;

using peerstest::get;

TEST(ServiceApplications, ASentApplicationLeadsTheDemoListWithTheNextNumber) {
    peers::PlatformServer server;
    std::vector<std::string> errors;
    ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
    auto applications = peers::ServiceApplications::install(server, peers::demoDataDir());
    ASSERT_TRUE(server.start());

    json before = get(server, "/port/myoffice/applyHis", {{"name", "demo"}});
    ASSERT_TRUE(before.is_object());
    std::size_t stored = before["returnStatus"].size();
    ASSERT_GT(stored, 0u);

    json record = {{"SystemType", "防排烟系统"}, {"Type", "维修"}, {"Title", "风机 & 阀门"}, {"SystemName", "排烟风机"},
                   {"Applytime", "2026-12-12 10:30"}, {"Contact", "张伟"}};
    json reply = get(server, "/port/myoffice/applyOnline", {{"Putstatusre", record.dump()}});
    EXPECT_EQ(reply.value("returnCode", ""), "0");
    EXPECT_EQ(reply.value("id", ""), " 20 261204 ");  // after the stored SQ20261203
    EXPECT_EQ(get(server, "/port/myoffice/applyOnline", {{"Putstatusre", "<not json>"}}).value("returnCode", ""), "1");

    json after = get(server, "/port/myoffice/applyHis", {{"name", "demo"}})["returnStatus"];
    ASSERT_EQ(after.size(), stored + 1);
    EXPECT_EQ(after[0].value("Num", ""), "SQ20261204");
    EXPECT_EQ(after[0].value("Title", ""), "风机 & 阀门");
    EXPECT_EQ(after[0].value("DeviceName", ""), "排烟风机");
    EXPECT_EQ(after[0].value("Applystatus", ""), "待调度");
    EXPECT_EQ(after[1], before["returnStatus"][0]);
    server.stop();
}

}  // namespace
