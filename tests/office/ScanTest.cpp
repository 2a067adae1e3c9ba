#include "controls/CommonZBarController.h"
#include "office/OfficeFixture.h"
#include "os/CameraReader.h"
#include "peers/ScanFixtures.h"
#include "ui/NavigationController.h"

namespace officetest {
namespace {

json product(const std::string& system, const std::string& device) {
    return {{"System", system}, {"DeviceName", device}, {"Building", "滨江大厦A座"}, {"Flat", "A座1层平面图"},
            {"Layoutposition", "1203会议室"}, {"Tag", "ZQ-TAG-01000"}};
}

class ScanTest : public OfficeTest {
protected:
    void SetUp() override {
        OfficeTest::SetUp();
        server.route("GET", "/port/certification/*/", page(json::array()));
        server.route("GET", "/port/certification/ZQ-TAG-01000/", page(json::array({product("防排烟系统", "排烟风机")})));
        server.route("GET", "/port/certification/TWO/",
                     page(json::array({product("防排烟系统", "排烟风机"), product("防排烟系统", "送风机")})));
    }
};

TEST_F(ScanTest, AScannedTagFillsTheTitleTheRepairListsAndTheLocation) {
    std::string codes = home.tmp() + "/codes";
    std::filesystem::create_directories(codes);
    ASSERT_TRUE(peers::ScanFixtures::writeQr(codes + "/tag.png", "ZQ-TAG-01000"));
    os::CameraReader::setSourceDirectory(codes);
    open();
    press("扫描");
    ASSERT_NE(dynamic_cast<CommonZBarController*>(nav->topViewController()), nullptr);
    // The scanner reads the code, closes, and the tag's product is asked for.
    ASSERT_TRUE(t::advanceUntil([&] { return nav->topViewController() == screen.get(); }, 10));
    ASSERT_TRUE(waitFor([&] { return !busy() && !form().applyTitleField()->text().empty(); }));
    EXPECT_EQ(server.lastRequest()->path, "/port/certification/ZQ-TAG-01000/");
    EXPECT_EQ(form().applyTitleField()->text(), "防排烟系统故障报修");
    EXPECT_EQ(form().sysTypeCombox()->getDataArray(), std::vector<std::string>{"防排烟系统"});
    EXPECT_EQ(form().equipCombox()->getDataArray(), std::vector<std::string>{"排烟风机"});
    EXPECT_EQ(form().positionField()->text(), "滨江大厦A座A座1层平面图1203会议室");
    // Choosing the scanned type again keeps the scanned device.
    form().sysTypeCombox()->setComboBoxSelected(0);
    EXPECT_EQ(form().equipCombox()->getComboBoxSelectedItem(), "排烟风机");
    // Until a reset the type list stays the scanned one.
    press("重置");
    EXPECT_EQ(form().sysTypeCombox()->getDataArray().size(), 3u);
    EXPECT_EQ(form().applyTitleField()->text(), "");
}

TEST_F(ScanTest, AScanAnsweredWhileTheTypesLoadLetsTheTypesArriveToo) {
    server.route("GET", "/port/myoffice/applyOnline/Systemtype",
                 peers::Reply::stall(peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "报警ΦA1Ω排烟ΦB1Ω喷淋"}})));
    screen = std::make_shared<ServiceApplyController>();
    show(screen);
    ASSERT_TRUE(waitFor([&] { return to("/port/myoffice/applyOnline/Systemtype").size() == 1; }));
    form().obtainData("ZQ-TAG-01000");
    ASSERT_TRUE(waitFor([&] { return !busy() && !form().applyTitleField()->text().empty(); }));
    EXPECT_EQ(form().applyTitleField()->text(), "防排烟系统故障报修");
    EXPECT_TRUE(form().header()->isRefreshing());
    server.release();
    ASSERT_TRUE(waitFor([&] { return !form().header()->isRefreshing(); }));
    // The scanned type stays offered alone until a reset brings the loaded ones.
    EXPECT_EQ(form().sysTypeCombox()->getDataArray(), std::vector<std::string>{"防排烟系统"});
    press("重置");
    EXPECT_EQ(form().sysTypeCombox()->getDataArray(), (std::vector<std::string>{"报警", "排烟", "喷淋"}));
    EXPECT_EQ(to("/port/myoffice/applyOnline/Systemtype").size(), 1u);
}

TEST_F(ScanTest, NoneOrTwoProductsForATagAreNotAValidTag) {
    open();
    for (const std::string tag : {"ZQ-TAG-09999", "TWO"}) {
        SCOPED_TRACE(tag);
        form().obtainData(tag);
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "标签不合法");
        EXPECT_EQ(form().applyTitleField()->text(), "");
        EXPECT_EQ(form().sysTypeCombox()->getDataArray().size(), 3u);
        clearToast();
    }
    server.route("GET", "/port/certification/*/", peers::Reply::drop());
    form().obtainData("ZQ-TAG-01000");
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "获取数据失败");
}

TEST_F(ScanTest, ATagWithAddressCharactersReachesThePeerAsOneSegment) {
    open();
    server.clearRequests();
    form().obtainData("A/B?C#D");
    ASSERT_TRUE(settled());
    auto r = server.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->target, "/port/certification/A%2FB%3FC%23D/");
    EXPECT_TRUE(r->params.empty());
}

TEST_F(ScanTest, AScanWhileTheTypeIsNotARepairSendsNoneOfTheRepairEntries) {
    open();
    form().applyTypeCombox()->setComboBoxSelected(1);
    form().obtainData("ZQ-TAG-01000");
    ASSERT_TRUE(waitFor([&] { return !busy() && !form().applyTitleField()->text().empty(); }));
    form().descField()->setText("说明");
    pickDate();
    submit();
    ASSERT_TRUE(settled());
    auto sent = json::parse(to("/port/myoffice/applyOnline").at(0).param("Putstatusre"));
    EXPECT_EQ(sent["Title"], "防排烟系统故障报修");
    EXPECT_EQ(sent["Type"], "技术指导");
    EXPECT_EQ(sent["SystemType"], "");
    EXPECT_EQ(sent["Faultlocation"], "");
    EXPECT_EQ(sent["SystemName"], "");
}

}  // namespace
}  // namespace officetest
