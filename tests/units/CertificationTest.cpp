// Product certification: a scanned tag asked for whole, the result replaced
// by the next product and kept for an unknown tag.
#include "Common/MessageViewController.h"
#include "controls/CCLabel.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/TextField.h"
#include "os/CameraReader.h"
#include "peers/ScanFixtures.h"
#include "ui/CameraSourcePicker.h"
#include "testsupport/Paths.h"
#include "ui/ScrollView.h"
#include "units/ScanCertificationController.h"
#include "UnitsFixture.h"

namespace unitstest {
namespace {

json product(const std::string& name) {
    return {{"DeviceName", name},   {"Manufacturer", "四川消安"}, {"Devicemodel", "JTY"}, {"System", "火灾自动报警系统"},
            {"Unite", "滨江大厦"},  {"Where", "红星路10号"},     {"Building", "A座"},     {"Flat", "A座1层平面图"},
            {"Layoutposition", "大堂"}, {"Flaturl", "http://plans/a.png"}, {"FlatX", "10"}, {"FlatY", "20"},
            {"RunningState", "正常运行"}};
}

class CertificationTest : public UnitsTest {
protected:
    std::shared_ptr<ScanCertificationController> screen;

    void scanTag(const std::string& text, std::size_t requests) {
        ASSERT_TRUE(t::tap(t::findByText("扫描", screen->view().get())));
        t::advance(0.6);
        ASSERT_TRUE(scan(*screen, text));
        ASSERT_TRUE(requestsArrive(requests));
    }
};

TEST_F(CertificationTest, ASecondScanReplacesTheResultAndAnUnknownTagKeepsItWithTheNewText) {
    server.route("GET", "/port/certification/*/", page(json::array()));
    server.route("GET", "/port/certification/ZQ/1?a=1&b#c/", page(json::array({product("感烟探测器")})));
    server.route("GET", "/port/certification/ZQ-2/", page(json::array({product("手动报警按钮")})));
    screen = std::make_shared<ScanCertificationController>();
    show(screen);
    EXPECT_EQ(server.requestCount(), 0u);  // nothing before a scan

    // "/", "?", "&", "#" stay inside the one path segment.
    scanTag("ZQ/1?a=1&b#c", 1);
    EXPECT_EQ(server.lastRequest()->target, "/port/certification/ZQ%2F1%3Fa%3D1%26b%23c/");
    EXPECT_EQ(screen->record().value("DeviceName", ""), "感烟探测器");
    EXPECT_NE(t::findByText("单位名称:", screen->view().get()), nullptr);  // the ASCII colon kept
    EXPECT_FALSE(MessageViewController::sharedInstance().isLoginWaitShown());
    t::writeShot(*nav->view(), "units-certification", 2.0, testsupport::shotsDir());

    scanTag("ZQ-2", 2);
    EXPECT_EQ(t::findByText("感烟探测器", screen->view().get()), nullptr);
    EXPECT_NE(t::findByText("手动报警按钮", screen->view().get()), nullptr);
    ui::ScrollView* shown = screen->scrollView();

    scanTag("UNKNOWN", 3);
    EXPECT_EQ(screen->textField()->text(), "UNKNOWN");
    EXPECT_EQ(screen->scrollView(), shown);
    EXPECT_NE(t::findByText("手动报警按钮", screen->view().get()), nullptr);

    // Only "所属平面：" is a link: it opens the product on its floor plan.
    auto* flat = dynamic_cast<CCLabel*>(screen->scrollView()->viewWithTag(ScanCertificationController::kFlatRow));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->getLinkText(), "A座1层平面图");
    screen->linkClickAction(flat);
    t::advance(0.6);
    auto* plan = dynamic_cast<CommonLocalLocaionController*>(nav->topViewController());
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->url(), "http://plans/a.png");
}

TEST_F(CertificationTest, AFailedLookUpEndsTheOverlayAndSaysWhy) {
    server.route("GET", "/port/certification/*/", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "标签无效"}}));
    screen = std::make_shared<ScanCertificationController>();
    show(screen);
    scanTag("X", 1);
    EXPECT_EQ(t::toastText(), "标签无效");
    EXPECT_FALSE(MessageViewController::sharedInstance().isLoginWaitShown());
    EXPECT_EQ(screen->scrollView(), nullptr);
}


// The demo as a person meets it: the demo data set, the demo's tag pictures
// before the stand-in camera; the scanner offers them, a chosen tag is read
// and looked up, an unknown one says so, and a tag can be typed instead.
TEST_F(CertificationTest, TheDemoTagsAreChosenInTheScannerAndATagCanBeTyped) {
    ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
    std::string codes = home.tmp() + "/codes";
    ASSERT_EQ(peers::ScanFixtures::writeDemoTags(codes).size(), peers::ScanFixtures::demoTags().size() + 1);
    os::CameraReader::setSourceDirectory(codes);
    struct CameraBack {
        ~CameraBack() { os::CameraReader::setSourceDirectory(""); }
    } cameraBack;
    screen = std::make_shared<ScanCertificationController>();
    show(screen);
    auto lookUps = [&] { return server.requestsTo("/port/certification/*"); };

    // Holds the picture up in the scanner and waits for the look-up.
    auto hold = [&](const std::string& title) {
        std::size_t before = lookUps().size();
        if (!t::tap(t::findByText("扫描", screen->view().get()))) return false;
        t::advance(0.6);
        auto* scanner = dynamic_cast<CommonZBarController*>(nav->topViewController());
        if (!scanner || !scanner->picker()) return false;
        t::advance(0.5);  // nothing is read before a picture is chosen
        if (nav->topViewController() != scanner) return false;
        ui::View* button = t::findByText(title, scanner->picker());
        if (!button || !t::tap(button)) return false;
        t::advanceUntil([&] { return nav->topViewController() == screen.get(); }, 2.0, 0.05);
        return t::pumpUntil([&] {
                   return lookUps().size() > before && !MessageViewController::sharedInstance().isLoginWaitShown();
               }) &&
               nav->topViewController() == screen.get();
    };
    struct Case {
        std::string picture, text, product;  // picture: the button, as the tag reads; product "": unknown to the server
    } cases[] = {
        {"ZQ-TAG-01002", "ZQ-TAG-01002", "手动火灾报警按钮"},
        {"6901234567892", "6901234567892", "点型感温探测器"},
        {"ZQ-UNIT-0001", "ZQ-UNIT-0001", ""},
        {"ZQ-TAG-01000", "ZQ-TAG-01000", "点型感烟探测器"},
    };
    std::string shown;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        clearToast();
        ASSERT_TRUE(hold(c.picture));
        EXPECT_EQ(screen->textField()->text(), c.text);
        EXPECT_EQ(lookUps().back().path, "/port/certification/" + c.text + "/");
        if (c.product.empty()) {
            EXPECT_EQ(t::toastText(), "暂无相关数据");
        } else {
            EXPECT_EQ(t::toastText(), "");
            shown = c.product;
        }
        ASSERT_NE(screen->scrollView(), nullptr);
        EXPECT_EQ(screen->record().value("DeviceName", ""), shown);
        EXPECT_NE(t::findByText(shown, screen->scrollView()), nullptr);
    }

    // Typed: the field edits, Return looks the tag up.
    clearToast();
    screen->textField()->setText("");
    ASSERT_TRUE(t::typeText(screen->textField(), "ZQ-TAG-01003"));
    t::pressReturn();
    ASSERT_TRUE(t::pumpUntil([&] { return lookUps().size() == std::size(cases) + 1; }));
    ASSERT_TRUE(t::pumpUntil([&] { return screen->record().value("DeviceName", "") == "消火栓按钮"; }));
    EXPECT_FALSE(screen->textField()->isFirstResponder());
    EXPECT_EQ(lookUps().back().path, "/port/certification/ZQ-TAG-01003/");
    t::writeShot(*nav->view(), "units-certification-typed", 2.0, testsupport::shotsDir());
}

}  // namespace
}  // namespace unitstest
