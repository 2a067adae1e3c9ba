// The execution of a placement item: the error toggle, the tag scan, the
// record and its one photo, and when the item counts as submitted.
#include "controls/CCLabel.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/CommonZBarController.h"
#include "maintenance/MaintenanceFixture.h"
#include "os/CameraReader.h"
#include "peers/ScanFixtures.h"
#include "ui/NavigationController.h"
#include "ui/TextView.h"

#include <filesystem>

namespace maintenancetest {
namespace {

// Runs the placement screen of one item and checks the error it reports, the record and photo it
// sends, and what the local store keeps. SetUp() stores the item as waiting, and open() puts a new
// screen into the member that tap() and scan() act on, so open() comes first in a test. An error
// is raised by a button or by a scan that reads the wrong tag, and all of them work on one on/off
// state. Submitting sends a record while that state is on; the item becomes submitted with the
// record's reply, or with the photo's when there is one.
class PlacementTest : public MaintenanceTest {
protected:
    std::shared_ptr<DoTaskEmplacedInfoViewController> screen;

    void SetUp() override {
        // The base set-up runs first, so that the store is created in the environment it prepares.
        MaintenanceTest::SetUp();
        TaskDbHelper::createDB();
        TaskDbHelper::insertData({"WH1", "BS0001", " ", " ", "待作业"});
    }
    DoTaskEmplacedInfoViewController& open() {
        screen = openItem<DoTaskEmplacedInfoViewController>(placementItem());
        return *screen;
    }
    bool tap(const std::string& title) { return press(*screen, screen->scrollView(), title); }
    // The scanner reads the code pictured in the camera folder.
    bool scan(const std::string& tag) {
        // Every tag gets a folder of its own, so the camera finds one picture and not the code of
        // an earlier scan.
        std::string dir = home.tmp() + "/codes-" + tag;
        std::filesystem::create_directories(dir);
        if (!peers::ScanFixtures::writeQr(dir + "/code.png", tag)) return false;
        os::CameraReader::setSourceDirectory(dir);
        if (!tap("扫描验证")) return false;
        t::advance(0.5);
        // The scanner closes by itself after reading, so the scan is over when the placement
        // screen is on top again.
        return waitFor([&] { return nav->topViewController() == screen.get(); });
    }
    // Takes the first entry of "Status1" from the body. A body that is not JSON is not reported by
    // parse() but by at(), which throws.
    static json member(const peers::RecordedRequest& r) {
        return json::parse(r.body, nullptr, false).at("Status1").at(0);
    }
};

TEST_F(PlacementTest, OneToggleServesTheThreeErrors) {
    struct Case {
        std::string what;
        std::vector<std::string> steps;  // buttons, or "scan:<tag>"
        bool on;
        std::string word;
    };
    // Whatever raises an error flips the same switch. 设备报错 turns it on, 位置报错 then turns it off
    // without taking over, and 位置报错 again turns it on with its own word. A wrong tag acts as one
    // more press, while the right tag does not touch the switch.
    const std::vector<Case> cases = {
        {"device error", {"设备报错"}, true, "设备报错"},
        {"device then location: off", {"设备报错", "位置报错"}, false, ""},
        {"a third tap reports the location", {"设备报错", "位置报错", "位置报错"}, true, "位置报错"},
        {"the right tag changes nothing", {"scan:ZQ-TAG-01000"}, false, ""},
        {"a wrong tag", {"scan:ZQ-TAG-09999"}, true, "标签错误"},
        {"a wrong tag clears a device error", {"设备报错", "scan:ZQ-TAG-09999"}, false, ""},
    };
    for (const auto& c : cases) {
        open();
        for (const auto& step : c.steps) {
            // rfind() with position 0 tests for the prefix. The prefix is five characters long, so
            // substr(5) leaves the tag.
            if (step.rfind("scan:", 0) == 0)
                ASSERT_TRUE(scan(step.substr(5))) << c.what;
            else
                ASSERT_TRUE(tap(step)) << c.what;
        }
        EXPECT_EQ(screen->workTag(), c.on) << c.what;
        EXPECT_EQ(screen->workString(), c.word) << c.what;
        EXPECT_EQ(screen->resultRow()->text(), "作业结果：" + c.word) << c.what;
        EXPECT_EQ(screen->panel() != nullptr, c.on) << c.what;
        // "提交" acts only while an error is reported.
        server.clearRequests();
        ASSERT_TRUE(tap("提交"));
        if (c.on) {
            ASSERT_TRUE(settled()) << c.what;
            EXPECT_EQ(records().size(), 1u) << c.what;
        } else {
            // Nothing should be sent, so there is no reply to wait for; time passes instead, to
            // let an unwanted record show up. The screen is popped by hand because it closes
            // itself only after a successful submission.
            settle();
            EXPECT_TRUE(records().empty()) << c.what;
            nav->popViewController(false);
        }
        clearToast();
        t::pump();
    }
}

TEST_F(PlacementTest, TheRecordCarriesTheErrorItsHandlingAndNote) {
    struct Case {
        std::string button, workresult;
    };
    for (const auto& c : std::vector<Case>{{"设备报错", "设备报错"}, {"位置报错", "位置报错"}}) {
        // The rounds send to the same server, so earlier requests are cleared and record 0 is the
        // one from this round.
        server.clearRequests();
        open();
        ASSERT_TRUE(tap(c.button));
        // The quotation marks test that the note survives being written as JSON. It has to come
        // back unchanged in both TaskExplain and Remark.
        screen->noteView()->setText("探测器\"松动\"已紧固");
        ASSERT_TRUE(tap("提交"));
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交数据成功");
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(member(records()[0]), json({{"No", "BS0001"},
                                              {"TaskContent", ""},
                                              {"TaskResults", ""},
                                              {"Laidtime", ""},
                                              {"TaskApproach", "现场处理"},
                                              {"TaskExplain", "探测器\"松动\"已紧固"},
                                              {"Systemname", ""},
                                              {"RequireFinishTime", ""},
                                              {"TagType", "二维码"},
                                              {"EquipmentTag", "ZQ-TAG-01000"},
                                              {"Remark", "探测器\"松动\"已紧固"},
                                              {"EmplacedTime", "2026-12-12 10:30:00"},
                                              {"EmplacedResult", c.button},
                                              {"ImageDescription", ""},
                                              {"Imagetime", ""},
                                              {"EquipmentType", "点型感烟探测器"}}));
        // The rounds work on the same stored item, so each must overwrite the result of the round
        // before.
        EXPECT_EQ(stored()[0].workresult, c.workresult);
        EXPECT_EQ(stored()[0].finishwork, "已提交");  // no photo: the record's reply counts
        EXPECT_NE(nav->topViewController(), screen.get());
        clearToast();
    }
    // A wrong tag is stored as a normal completion.
    server.clearRequests();
    open();
    ASSERT_TRUE(scan("ZQ-TAG-09999"));
    ASSERT_TRUE(tap("提交"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(member(records()[0])["EmplacedResult"], "标签错误");
    EXPECT_EQ(stored()[0].workresult, "正常完成");
}

TEST_F(PlacementTest, TheItemIsSubmittedOnlyOnceItsPhotoIsAccepted) {
    open();
    ASSERT_TRUE(tap("设备报错"));
    ASSERT_TRUE(addPhoto(*screen, screen->scrollView(), *screen->photoArea(), 0, "现场 & 照片"));
    ASSERT_TRUE(tap("拍照"));  // a second photo is refused
    EXPECT_EQ(t::toastText(), "最多选择一张图片，请删除后再添加！");
    EXPECT_EQ(screen->photoArea()->slots().size(), 1u);
    clearToast();

    // Refuses the next upload alone, so the second submission below can succeed without another
    // change.
    images->refuseUpload(1);
    ASSERT_TRUE(tap("提交"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交数据失败");
    EXPECT_EQ(uploadInfos().size(), 1u);
    // The record was accepted but its photo was not. The result is kept, the item still waits, and
    // the screen stays open with the photo so that the user can submit again.
    EXPECT_EQ(stored()[0].finishwork, "待作业");
    EXPECT_EQ(stored()[0].workresult, "设备报错");
    EXPECT_EQ(nav->topViewController(), screen.get());
    clearToast();

    ASSERT_TRUE(tap("提交"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交数据成功");
    // The second try sends the record again and not just the photo: two records and two uploads in
    // all.
    ASSERT_EQ(records().size(), 2u);
    auto infos = uploadInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[1], json({{"ImageDescription", "现场 & 照片"}, {"Imagetime", "2026-12-12 10:30:00"}, {"Type", "4"},
                              {"Serverid", "BS0001"}}));
    EXPECT_EQ(member(records()[1])["ImageDescription"], "现场 & 照片");
    EXPECT_EQ(stored()[0].finishwork, "已提交");
}

TEST_F(PlacementTest, TheFloorPlanMarksTheDevice) {
    open();
    ASSERT_TRUE(tap("定位"));
    t::advance(0.5);
    auto* plan = dynamic_cast<CommonLocalLocaionController*>(nav->topViewController());
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan, screen->localLocationController());
    // An unset position becomes an empty text, which fails the comparison instead of throwing.
    EXPECT_EQ(plan->flatX().value_or(""), "300");
    EXPECT_EQ(plan->flatY().value_or(""), "200");
    EXPECT_EQ(plan->url(), server.baseUrl() + "img/plan.jpg");
}

TEST_F(PlacementTest, ThePictureWithAnErrorAndItsPhoto) {
    open();
    ASSERT_TRUE(tap("位置报错"));
    ASSERT_TRUE(addPhoto(*screen, screen->scrollView(), *screen->photoArea(), 0, "安装位置"));
    screen->noteView()->setText("实际安装在走廊西侧");
    auto* submit = t::findByText("提交", screen->view().get());
    ASSERT_NE(submit, nullptr);
    // The lower edge of the button, in the scroll view's coordinates, must lie within the content
    // height. With the error panel, the photo and the note in place, a content that had not grown
    // would leave the button out of reach of scrolling.
    EXPECT_LE(submit->convertRectToView(submit->bounds(), screen->scrollView()).maxY(),
              screen->scrollView()->contentSize().height);
    EXPECT_GT(std::filesystem::file_size(shot("maintenance-placement")), 10000u);
}

}  // namespace
}  // namespace maintenancetest
