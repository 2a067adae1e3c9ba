// The detail of one service job: its lines, its picture and the ways on.
#include <filesystem>
#include <memory>

#include "Common/ReplyEnvelope.h"
#include "controls/CCButton.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/RouteSearchViewController.h"
#include "maintenance/DoFunctionsServiceViewController.h"
#include "maintenance/MaintenanceFixture.h"
#include "maintenance/OnlineInfoViewController.h"
#include "peers/ImageRoutes.h"
#include "testsupport/PictureFiles.h"
#include "ui/AlertView.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/NavigationController.h"

namespace maintenancetest {
namespace {

// Drives the job detail screen through the test server: a JSON record goes into the controller,
// the controller is shown, and the checks read its labels, frames, picture slot and buttons. The
// tests share the navigation controller and server of the base fixture, so the loops pop the
// screen at the end of a pass and the next case starts from the same stack. A picture travels in
// two stages, the transfer and then the decoding, so a test waits for pictureLoading() to end
// before it judges the slot.
class ServiceJobDetailTest : public MaintenanceTest {
protected:
    // A job of the demo data with the picture address given ("": none).
    json job(const std::string& picture) {
        // The latitude is text and the longitude a number on purpose: the locate test expects
        // 30.6005 and 104.0405 from this mix, so making both one type would lose that coverage.
        json j = {{"No", "FW20261201"},       {"TaskTitle", "报警主机故障维修"}, {"ApplyCustomer", "滨江大厦"},
                  {"WorkAddress", "成都市锦江区滨江东路88号"}, {"CustomerContact", "王经理"},
                  {"CustomerPhone", "13900001111"}, {"CutoffTime", "2026-12-13 09:00"},
                  {"ApplayTime", "2026-12-14 18:00"}, {"ServiceType", "维修"}, {"TaskPriority", "高"},
                  {"ApplySource", "火灾报警控制器"}, {"FaultLocation", "主机电源板"},
                  {"SystemType", "火灾自动报警系统"}, {"FaultDescription", "主机频繁报电源故障"},
                  {"Dispatcher", "李强"},          {"DispatcherPhone", "028-85550100"},
                  {"FaultRRremark", "请携带备件"},   {"fLatitude", "30.6005"}, {"fLongitude", 104.0405}};
        // Without an address the three picture keys are absent, not empty, so the record has no
        // picture time or remark either.
        if (!picture.empty()) {
            j["Imageurled"] = server_base() + picture;
            j["Imagetimeed"] = "2026-12-11 16:20";
            j["Imageramkered"] = "主机面板故障灯常亮";
        }
        return j;
    }
    // The record is set before the controller is shown. The returned shared pointer keeps the
    // controller alive after a pop, which lets tests still read its frames and labels once it has
    // left the stack.
    std::shared_ptr<OnlineInfoViewController> open(const json& record) {
        auto info = std::make_shared<OnlineInfoViewController>();
        info->setDictionary(record);
        nav->setNavigationBarHidden(false);
        show(info);
        t::advance(0.3);
        return info;
    }
    static std::vector<std::string> texts(const OnlineInfoViewController& info) {
        std::vector<std::string> out;
        for (const auto& l : info.lineLabels()) out.push_back(l->text());
        return out;
    }
};

TEST_F(ServiceJobDetailTest, TheSeventeenLinesShowTheJobWithBothPhoneLines) {
    auto info = open(job(""));
    EXPECT_EQ(texts(*info), (std::vector<std::string>{
                                "任务单号：FW20261201", "任务标题：报警主机故障维修", "申请客户：滨江大厦",
                                "工作地址：成都市锦江区滨江东路88号", "客户联系人：王经理", "联系电话：13900001111",
                                "要求出发时间：2026-12-13 09:00", "要求完成时间：2026-12-14 18:00", "服务类型：维修",
                                "优先级：高", "设备名称：火灾报警控制器", "部件故障：主机电源板",
                                "系统类别：火灾自动报警系统", "申请描述：主机频繁报电源故障", "调度人员：李强",
                                "联系电话：028-85550100", "调度说明：请携带备件"}));
    EXPECT_EQ(info->title(), "智能服务作业");
    EXPECT_NE(t::findByText("编号:FW20261201"), nullptr);
    EXPECT_NE(t::findByText("作业员:张伟"), nullptr);
    // Each line starts 5 below the one before; none overlaps the "定位" button.
    for (std::size_t i = 1; i < info->lineLabels().size(); ++i)
        EXPECT_EQ(info->lineLabels()[i]->frame().y(), info->lineLabels()[i - 1]->frame().maxY() + 5) << i;
    // Index 3 is the work address, a long line, so its right edge is the one checked against the
    // left edge of the button.
    EXPECT_LE(info->lineLabels()[3]->frame().maxX(), info->locateButton()->frame().x());
}

TEST_F(ServiceJobDetailTest, ALongFaultDescriptionWrapsAndPushesTheLinesBelowDown) {
    auto shortInfo = open(job(""));
    // Index 13 is the fault description and 14 the dispatcher, the first line below it. The short
    // layout gives the baseline for both.
    const double shortTop = shortInfo->lineLabels()[14]->frame().y();
    const double shortHeight = shortInfo->lineLabels()[13]->frame().height();
    nav->popViewController(false);
    json record = job("");
    record["FaultDescription"] = std::string(60, 'x') + "主机频繁报电源故障，备电无法充电，需到场检查更换电源板，并测试联动功能是否正常。";
    auto longInfo = open(record);
    const double added = longInfo->lineLabels()[13]->frame().height() - shortHeight;
    EXPECT_GT(added, 20);
    // The growth must be passed on exactly: if the description becomes 40 taller, the dispatcher
    // line starts 40 lower and the box is 40 taller, with no gap gained or lost.
    EXPECT_EQ(longInfo->lineLabels()[14]->frame().y(), shortTop + added);
    EXPECT_EQ(longInfo->box()->frame().height(), shortInfo->box()->frame().height() + added);
}

TEST_F(ServiceJobDetailTest, ThePictureBoxAndTheEnterButtonFollowWhetherTheJobHasAPicture) {
    struct Case {
        const char* picture;
        double slot;
        bool shown;
    };
    // The garbage case separates the two rules: the 60 high slot follows from the record having an
    // address, while the image and its time show only if the body decodes.
    for (const Case& c : {Case{"", 0, false}, Case{"img/photo.jpg", 60, true}, Case{"img/garbage.jpg", 60, false}}) {
        auto info = open(job(c.picture));
        const double last = info->lineLabels().back()->frame().maxY() + 5;
        // The box ends 20 below its content, which is the last line plus 5 plus the slot. With a
        // picture that is last + 60 + 20, without one last + 20.
        EXPECT_EQ(info->box()->frame().height(), last + c.slot + 20) << c.picture;
        EXPECT_EQ(info->enterButton()->frame().y(), info->box()->frame().height() + 30) << c.picture;
        // Together with the check before it this fixes the box's top at 25: height + 30 equals top
        // + height + 5.
        EXPECT_EQ(info->enterButton()->frame().y(), info->box()->frame().maxY() + 5) << c.picture;
        EXPECT_EQ(info->imagePickerView() != nullptr, c.slot > 0) << c.picture;
        if (info->imagePickerView()) {
            // Loading also ends for a body that is no picture, so this wait finishes in both
            // picture cases.
            ASSERT_TRUE(waitFor([&] { return !info->pictureLoading(); }));
            settle();
            EXPECT_EQ(info->imagePickerView()->imageView()->image() != nullptr, c.shown) << c.picture;
            EXPECT_EQ(info->imagePickerView()->timeLabel()->text(), c.shown ? "2026-12-11 16:20" : "") << c.picture;
            EXPECT_EQ(t::visibleAlert(), nullptr) << c.picture;  // a body that is no picture: an empty slot
        }
        if (c.shown) {
            auto* scroll = info->scrollView();
            // Scrolls to the very bottom, content height less visible height, because the slot
            // lies below all the text lines and could otherwise be out of sight for the on-screen
            // check and the screenshot.
            scroll->setContentOffset({0, scroll->contentSize().height - scroll->frame().height()});
            t::pump();
            EXPECT_TRUE(t::isOnScreen(info->imagePickerView()));
            EXPECT_GT(std::filesystem::file_size(shot("service-job-detail")), 10000u);
        }
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(ServiceJobDetailTest, AFailedDownloadShowsTheAlertOnceAndNothingElse) {
    server.route("GET", "/img/dropped.jpg", peers::Reply::drop());
    // A real JPEG padded past a picture's byte cap: the transfer stops there.
    server.route("GET", "/img/huge.jpg",
                 peers::Reply::text(peers::ImageRoutes::photoJpeg() + std::string(ReplyEnvelope::kPictureBytes, '\0'),
                                    "image/jpeg"));
    // A lost connection and an oversized body must end alike: one alert, then an empty slot
    // without the time, although the record carries one.
    for (const char* picture : {"img/dropped.jpg", "img/huge.jpg"}) {
        SCOPED_TRACE(picture);
        auto info = open(job(picture));
        ASSERT_TRUE(waitFor([&] { return !info->pictureLoading(); }));
        settle();
        auto* alert = t::visibleAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "下载出错");
        EXPECT_EQ(alert->message(), "出错了");
        ASSERT_TRUE(t::tapAlertButton("OK"));
        settle();
        // Checked after OK and another settle, so a second alert queued behind the first would be
        // caught here.
        EXPECT_EQ(t::visibleAlert(), nullptr);
        EXPECT_EQ(info->imagePickerView()->imageView()->image(), nullptr);
        EXPECT_EQ(info->imagePickerView()->timeLabel()->text(), "");
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(ServiceJobDetailTest, LeavingBeforeThePictureArrivesShowsNothingLater) {
    auto info = open(job("img/stall.jpg"));
    // The request must have reached the server before the screen is left; otherwise the test would
    // cover a download that never began.
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(t::tap(t::findByTag(OnlineInfoViewController::Back, &nav->navigationBar())));
    t::advance(0.5);
    EXPECT_NE(nav->topViewController(), info.get());
    EXPECT_FALSE(info->pictureLoading());
    // The held answer is let go only after leaving, so a late reply has its chance to raise an
    // alert or fill the slot before the checks below.
    server.release();
    settle();
    EXPECT_EQ(t::visibleAlert(), nullptr);
    EXPECT_EQ(info->imagePickerView()->imageView()->image(), nullptr);
}

TEST_F(ServiceJobDetailTest, LocateRoutesToTheJobsPositionAndEnterOpensTheExecution) {
    struct Case {
        const char* what;
        json record;
        double latitude, longitude;
    };
    json noLongitude = job("");
    noLongitude.erase("fLongitude");
    json none = job("");
    none.erase("fLatitude");
    none.erase("fLongitude");
    // A missing coordinate reaches the route screen as 0, independently of the other: without a
    // longitude the latitude stays 30.6005.
    for (const auto& c : {Case{"text and number", job(""), 30.6005, 104.0405}, Case{"no longitude", noLongitude, 30.6005, 0},
                          Case{"no position", none, 0, 0}}) {
        auto info = open(c.record);
        ASSERT_TRUE(t::tap(info->locateButton())) << c.what;
        auto* route = dynamic_cast<RouteSearchViewController*>(nav->topViewController());
        ASSERT_NE(route, nullptr) << c.what;
        EXPECT_DOUBLE_EQ(route->latitude(), c.latitude) << c.what;
        EXPECT_DOUBLE_EQ(route->longitude(), c.longitude) << c.what;
        // Returns to the same detail screen, since the enter button is pressed on it next.
        nav->popToViewController(info.get(), false);
        t::advance(0.3);
        ASSERT_TRUE(press(*info, info->scrollView(), "进入作业"));
        auto* execution = dynamic_cast<DoFunctionsServiceViewController*>(nav->topViewController());
        ASSERT_NE(execution, nullptr);
        EXPECT_EQ(execution->taskNo(), "FW20261201");
        // Two pops: the first leaves the execution, the second the detail, so the next case does
        // not stack on this one.
        nav->popViewController(false);
        nav->popViewController(false);
        t::pump();
    }
}

// The job's picture is decoded on the picture decoder's worker, never on the
// main loop: with the worker held, the reply is in and nothing is decoded;
// let go, the picture shows, decoded whole for the viewer and drawn in the
// slot at the slot's size.
TEST_F(ServiceJobDetailTest, ThePictureIsDecodedAsideAndShowsWhenItComes) {
    // 2400 × 1800: a photo whose decoding would hold a turn of the loop.
    server.route("GET", "/img/site.png",
                 peers::Reply::text(testsupport::halvesPng(2400, 1800), "image/png"));
    // Releases the decoder in the destructor, so a failed ASSERT, which returns from the test
    // early, cannot leave the worker held for later tests.
    struct Held {
        Held() { ui::ImageDecoder::hold(); }
        ~Held() { ui::ImageDecoder::release(); }
    };
    auto held = std::make_unique<Held>();
    // Reset before the screen opens, so the largest decode read below counts from here and not
    // from earlier tests.
    ui::Image::resetDecodeCounts();
    auto info = open(job("img/site.png"));
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(waitFor([] { return ui::ImageDecoder::held() == 1; }));  // the reply is in, its decoding waits
    t::pump();
    // Only the screen's own icons were decoded meanwhile, none of the picture's size.
    EXPECT_LT(ui::Image::decodeCounts().largest, 2400u * 1800u);
    // The transfer is over, yet loading still counts as under way until the decoding is done; the
    // time label stays empty just as long.
    EXPECT_TRUE(info->pictureLoading());
    EXPECT_EQ(info->imagePickerView()->imageView()->image(), nullptr);
    EXPECT_EQ(info->imagePickerView()->timeLabel()->text(), "");

    held.reset();
    // The controller and the image view finish separately: the view has its own loading state
    // after the controller's ends, and the layer contents are read only once both are through.
    ASSERT_TRUE(waitFor([&] {
        return !info->pictureLoading() && !info->imagePickerView()->imageView()->isLoading() &&
               info->imagePickerView()->imageView()->isLoadEnded();
    }));
    auto* view = info->imagePickerView()->imageView();
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->pixelWidth(), 2400);  // what the viewer opens
    ASSERT_NE(view->imageLayer().contents(), nullptr);
    // The layer holds a reduced copy no wider than the pixels it is drawn at, while image() keeps
    // the full 2400.
    EXPECT_LE(view->imageLayer().contents()->pixelWidth(), int(view->drawnPixels().width));  // what the slot draws
    EXPECT_EQ(info->imagePickerView()->timeLabel()->text(), "2026-12-11 16:20");
    EXPECT_EQ(info->imagePickerView()->desLabel()->text(), "主机面板故障灯常亮");
}

}  // namespace
}  // namespace maintenancetest
