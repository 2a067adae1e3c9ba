#include "controls/CommonZBarController.h"
#include "office/OfficeFixture.h"
#include "os/CameraReader.h"
#include "peers/ScanFixtures.h"
#include "ui/NavigationController.h"

namespace officetest {
namespace {

json product(const std::string& system, const std::string& device) {
    return {{"System", system}, {"DeviceName", device}, {"Building", "滨江大厦A座"}, {"Flat", "12层"},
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
    // The building, the floor and the place on it, joined.
    EXPECT_EQ(form().positionField()->text(), "滨江大厦A座12层1203会议室");
    // Choosing the scanned type again keeps the scanned device.
    form().sysTypeCombox()->setComboBoxSelected(0);
    EXPECT_EQ(form().equipCombox()->getComboBoxSelectedItem(), "排烟风机");
    // Until a reset the type list stays the scanned one.
    press("重置");
    EXPECT_EQ(form().sysTypeCombox()->getDataArray().size(), 3u);
    EXPECT_EQ(form().applyTitleField()->text(), "");
}

// A scanned location too long for the field's one line shows whole: the
// field grows to its wrapped lines and the rows below move down; a short one
// keeps the one-line field; editing shows the field's own text again.
TEST_F(ScanTest, AScannedLocationShowsWholeTheFieldGrowingToItsLines) {
    open();
    double below = form().lowerPart()->frame().y();
    const double oneLine = form().positionField()->frame().height();
    auto gap = [&] {  // from the field's bottom to the rows below
        TextField* field = form().positionField();
        ui::Rect f = field->convertRectToView(field->bounds(), form().scrollView());
        return form().lowerPart()->convertRectToView(form().lowerPart()->bounds(), form().scrollView()).y() - f.maxY();
    };
    const double gap0 = gap();
    struct Case {
        std::string building, flat, place;
        bool wraps;
    };
    for (const Case& c : {Case{"锦城广场B座", "2层", "东侧楼梯间旁消防电梯前室", true}, Case{"B座", "2层", "楼梯间", false},
                          Case{"B座", "2层", "", false}, Case{"B座", "", "楼梯间", false},
                          Case{"滨江大厦A座", "12层", "1203会议室东侧消防电梯前室走廊尽头", true}}) {
        SCOPED_TRACE(c.building + c.flat + c.place);
        form().resetScanUI({{"System", "火灾自动报警系统"}, {"DeviceName", "点型感烟探测器"}, {"Building", c.building},
                            {"Flat", c.flat}, {"Layoutposition", c.place}});
        TextField* field = form().positionField();
        CCLabel* lines = form().positionLines();
        ASSERT_EQ(field->text(), c.building + c.flat + c.place);
        EXPECT_EQ(lines->isHidden(), !c.wraps);
        if (c.wraps) {
            EXPECT_EQ(lines->text(), field->text());
            EXPECT_GT(field->frame().height(), oneLine);
            // Every line fits the label, and the label the field.
            ui::Rect needed = lines->textRectForBounds(ui::Rect(0, 0, lines->frame().width(), 1e6), 0);
            EXPECT_LE(needed.height(), lines->frame().height() + 0.5);
            EXPECT_GT(needed.height(), 1.5 * lines->font().lineHeight());
            ui::Rect inField = lines->convertRectToView(lines->bounds(), field);
            EXPECT_GE(inField.y(), 0);
            EXPECT_LE(inField.maxY(), field->frame().height());
            EXPECT_EQ(field->textColor(), ui::Color::clearColor());  // the cut line is not drawn under the lines
        } else {
            EXPECT_EQ(field->frame().height(), oneLine);
            EXPECT_NE(field->textColor(), ui::Color::clearColor());
        }
        EXPECT_NEAR(gap(), gap0, 0.01);  // the rows below moved with the field's bottom
    }
    // Editing the long value: the field's own text is drawn; done, the lines again.
    ASSERT_TRUE(t::typeText(form().positionField(), "口"));
    EXPECT_TRUE(form().positionLines()->isHidden());
    EXPECT_NE(form().positionField()->textColor(), ui::Color::clearColor());
    form().positionField()->resignFirstResponder();
    EXPECT_FALSE(form().positionLines()->isHidden());
    EXPECT_EQ(form().positionLines()->text(), "滨江大厦A座12层1203会议室东侧消防电梯前室走廊尽头口");
    // A reset: one line again, the rows below where they began.
    press("重置");
    EXPECT_EQ(form().positionField()->frame().height(), oneLine);
    EXPECT_EQ(form().lowerPart()->frame().y(), below);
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

// The fault location a scan gives goes out as the building, the floor and
// the place on it: a place that leaves its floor to the floor's name keeps it.
TEST_F(ScanTest, AScannedRepairSendsTheBuildingFloorAndPlaceJoined) {
    server.route("GET", "/port/certification/ZQ-TAG-01001/",
                 page(json::array({{{"System", "火灾自动报警系统"}, {"DeviceName", "点型感温探测器"},
                                    {"Building", "锦城广场主楼"}, {"Flat", "负一层"}, {"Layoutposition", "东侧楼梯间"}}})));
    open();
    form().obtainData("ZQ-TAG-01001");
    ASSERT_TRUE(waitFor([&] { return !busy() && !form().applyTitleField()->text().empty(); }));
    form().descField()->setText("探测器误报");
    pickDate();
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    auto records = to("/port/myoffice/applyOnline");
    ASSERT_EQ(records.size(), 1u);
    auto sent = json::parse(records[0].param("Putstatusre"), nullptr, false);
    ASSERT_TRUE(sent.is_object()) << records[0].param("Putstatusre");
    EXPECT_EQ(sent["Type"], "维修");
    EXPECT_EQ(sent["Faultlocation"], "锦城广场主楼负一层东侧楼梯间");
    EXPECT_EQ(sent["SystemType"], "火灾自动报警系统");
    EXPECT_EQ(sent["SystemName"], "点型感温探测器");
}

}  // namespace
}  // namespace officetest
