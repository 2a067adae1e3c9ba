// Photo slots, their viewer and the keyboard rule, on a navigation stack.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Common/CompressImage.h"
#include "controls/CCButton.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCImagePickerViewDelegate.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CommonScanPickerViewController.h"
#include "peers/ImageRoutes.h"
#include "peers/PlatformServer.h"
#include "testsupport/AppTheme.h"
#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "os/RunLoop.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/ImagePickerController.h"
#include "os/FileManager.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

namespace {

namespace t = ui::testing;

// Drives photo slots, read-write and read-only, inside a window and navigation stack, with a local
// server answering their picture requests. The fixture starts the server, installs its routes and
// makes a HostScreen the root. Tests then add slots to the host, tap and type through the driver,
// and advance time before they look at the result. What a tap did is mostly read from the
// controller left on top of the stack: the viewer if it opened, the host if it did not. A
// HostScreen must have loaded its view before its scroll view can be used, which the fixture sees
// to.
struct DeleteLog : CCImagePickerViewDelegate {
    int calls = 0;
    bool wasOffScreen = false;
    void deleteAction(CCImagePickerView* slot) override {
        ++calls;
        // Read inside the callback, because once the tap has returned, the order of removal and
        // notification can no longer be told.
        wasOffScreen = slot->superview() == nullptr;
    }
};

// A host form: slots on a scroll view, as the upload screens keep them. It
// takes photos with the camera: shrinks each and puts it in a new slot.
class HostScreen : public ui::ViewController, public ui::ImagePickerControllerDelegate {
public:
    // This only presents the picker. The slot is made later, when the picker calls
    // didFinishPickingMediaWithInfo on this screen.
    void takePhoto() {
        auto picker = std::make_shared<ui::ImagePickerController>();
        picker->setSourceType(ui::ImagePickerController::SourceType::Camera);
        picker->setDelegate(this);
        presentViewController(picker, true);
    }
    void didFinishPickingMediaWithInfo(ui::ImagePickerController* picker, const ui::MediaInfo& info) override {
        // The count is read before the new slot is pushed, so slots 80 points high stand 85 apart:
        // the first at y 10, the second at 95, the third at 180.
        auto slot = std::make_shared<CCImagePickerView>(ui::Rect(0, 10 + 85.0 * slots.size(), 320, 80));
        slot->startLoadLocal(CompressImage::compressImage(info.originalImage, 1.0));
        slot->timeLabel()->setText("2026-12-12 10:30:00");
        slot->setLocation(info.path);
        scroll->addSubview(slot);
        slots.push_back(slot);
        dismissViewController(true);
    }
    std::vector<std::shared_ptr<CCImagePickerView>> slots;

    void viewDidLoad() override {
        setTitle("现场照片");  // a form's photos, under its title as the app shows them
        view()->setBackgroundColor(ui::Color::whiteColor());
        scroll = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 436));
        view()->addSubview(scroll);
    }
    // Null until viewDidLoad has run. The fixture installs the host in the window and pumps before
    // a test body touches it.
    std::shared_ptr<ui::ScrollView> scroll;
};

class CCImagePickerViewTest : public ::testing::Test {
protected:
    // A constructor cannot use the ASSERT macros, so a server that does not start fails the test
    // without stopping it.
    CCImagePickerViewTest() {
        EXPECT_TRUE(server.start());
        peers::ImageRoutes::install(server);
        host = std::make_shared<HostScreen>();
        nav = testsupport::appNavigation(host);
        window->setRootViewController(nav);
        t::pump();
    }
    ~CCImagePickerViewTest() override {
        ui::ImageDecoder::release();  // a test that failed while holding it
        server.stop();
    }

    // A flat colour built in memory, so tests of local photos need neither a file nor the server.
    static std::shared_ptr<ui::Image> photo() {
        return ui::Image::create({320, 240}, 1.0, ui::Color{0.3, 0.5, 0.8, 1});
    }

    // Members are destroyed in reverse order, so the fixture lets go of the screens first, then
    // the server and the window, and this home directory goes last.
    testsupport::TestHome home;
    t::TestWindow window;
    peers::PlatformServer server;
    std::shared_ptr<HostScreen> host;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(CCImagePickerViewTest, TheSlotLaysOutItsRowAndOpensTheViewerWithItsText) {
    auto slot = std::make_shared<CCImagePickerView>(ui::Rect(0, 10, 320, 80));
    slot->startLoadLocal(photo());
    slot->timeLabel()->setText("2026-12-12 10:30:00");
    host->scroll->addSubview(slot);
    auto second = std::make_shared<CCImagePickerView>(ui::Rect(0, 95, 320, 80));
    second->startLoadLocal(photo());
    second->timeLabel()->setText("2026-12-12 10:31:00");
    host->scroll->addSubview(second);
    t::pump();
    // Only the second slot gets a name, so the two viewers opened below cover both an empty
    // description and a filled one.
    t::typeText(second->desField(), "消防栓");
    t::pressReturn();
    t::advance(0.5);

    EXPECT_EQ(slot->imageView()->frame(), ui::Rect(5, 5, 60, 70));
    EXPECT_EQ(slot->imageView()->style(), 0);
    EXPECT_EQ(slot->delButton()->frame(), ui::Rect(270, 10, 45, 25));
    // In the 80-point slot the button ends at y 35 and the field starts at 50, so the field can
    // pass beneath it and run to x 310. In a 60-point slot the field starts at 30, and has to stop
    // 5 points left of the button instead.
    EXPECT_EQ(slot->desField()->frame().y(), 50);
    EXPECT_EQ(slot->desField()->frame().maxX(), 320 - 10);
    // The forms' 60-point slots: the field keeps clear of the button.
    auto shortSlot = std::make_shared<CCImagePickerView>(ui::Rect(10, 0, 300, 60));
    EXPECT_EQ(shortSlot->desField()->frame().y(), 30);
    EXPECT_EQ(shortSlot->desField()->frame().maxX(), shortSlot->delButton()->frame().x() - 5);
    EXPECT_NE(t::findByText("时间：", slot.get()), nullptr);
    EXPECT_NE(t::findByText("名称：", slot.get()), nullptr);
    t::writeShot(window.window(), "photo_slots", 2.0, testsupport::shotsDir());

    // An untouched field: "描述：" alone.
    t::tap(slot->imageView());
    t::advance(0.5);
    // The cast gives null when the top controller is still the host, so the ASSERT after it
    // catches a viewer that never opened.
    auto* viewer = dynamic_cast<CommonScanPickerViewController*>(t::topViewController());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->descLabel()->text(), "描述：");
    EXPECT_EQ(viewer->imageView()->style(), 1);
    EXPECT_EQ(viewer->imageView()->frame(), ui::Rect(0, 0, 320, 480 - 104));
    EXPECT_TRUE(viewer->imageView()->isLoadEnded());
    EXPECT_NE(t::findByText("图片查看"), nullptr);
    // The button found in the navigation bar is the viewer's back button; the host must be on top
    // again before the second slot is tapped.
    t::tap(t::findByClass<ui::Button>(&nav->navigationBar()));
    t::advance(0.5);
    EXPECT_EQ(t::topViewController(), host.get());

    t::tap(second->imageView());
    t::advance(0.5);
    // Looked up again, since the earlier pointer belongs to the viewer that was just left.
    viewer = dynamic_cast<CommonScanPickerViewController*>(t::topViewController());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->descLabel()->text(), "描述：消防栓");
    t::writeShot(window.window(), "photo_viewer", 2.0, testsupport::shotsDir());
}

// The name under a photo is written as its caption is, and kept off the
// field's frame on both sides, in the tall and in the forms' short slots.
TEST_F(CCImagePickerViewTest, ThePhotoNameHasTheCaptionsSizeAndAnInset) {
    for (double height : {80.0, 60.0}) {
        SCOPED_TRACE(height);
        auto slot = std::make_shared<CCImagePickerView>(ui::Rect(0, 10, 320, height));
        auto* caption = dynamic_cast<ui::Label*>(t::findByText("名称：", slot.get()));
        ASSERT_NE(caption, nullptr);
        ui::TextField* field = slot->desField();
        EXPECT_EQ(field->font().pointSize(), caption->font().pointSize());
        // The text rectangle is in the field's own coordinates, so its right edge is compared with
        // the width of the bounds, not with the frame.
        ui::Rect text = field->textRectForBounds(field->bounds());
        EXPECT_GE(text.x(), 4);
        EXPECT_LE(text.maxX(), field->bounds().width() - 4);
    }
}

TEST_F(CCImagePickerViewTest, APhotoFromTheCameraLandsShrunkInANewSlot) {
    std::string dir = home.path() + "/camera";
    ASSERT_TRUE(os::FileManager::createDirectory(dir).ok());
    // Twice the expected size on each side: 640 by 960 has to come out of the host's shrinking as
    // 320 by 480, with the proportions kept.
    auto jpeg = ui::Image::create({640, 960}, 1.0, ui::Color{0.8, 0.4, 0.2, 1})->jpegData(0.9);
    ASSERT_TRUE(os::FileManager::writeFileAtomically(dir + "/IMG_0001.jpg", std::string(jpeg.begin(), jpeg.end())).ok());
    // The directory is set on the class, not on one picker, so it outlasts this test's picker and
    // is set again once the photo has been taken.
    ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::Camera, dir);
    host->takePhoto();
    t::advance(0.5);
    auto* picker = dynamic_cast<ui::ImagePickerController*>(host->presentedViewController());
    ASSERT_NE(picker, nullptr);
    // Index 0 is the one file written above. Picking it calls back into the host, which adds the
    // slot and dismisses the picker.
    picker->pick(0);
    t::advance(0.5);
    ui::ImagePickerController::setSourceDirectory(ui::ImagePickerController::SourceType::Camera, "");
    ASSERT_EQ(host->slots.size(), 1u);
    auto photo = host->slots[0]->imageView()->image();
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->size(), (ui::Size{320, 480}));
    EXPECT_EQ(host->slots[0]->location(), dir + "/IMG_0001.jpg");
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

TEST_F(CCImagePickerViewTest, DeleteTakesTheSlotOffBeforeTellingTheHostAndWorksWithoutADelegate) {
    auto slot = std::make_shared<CCImagePickerView>(ui::Rect(0, 10, 320, 80));
    host->scroll->addSubview(slot);
    DeleteLog log;
    slot->setDelegate(&log);
    t::pump();
    t::tap(t::findByText("删除", slot.get()));
    EXPECT_EQ(log.calls, 1);
    EXPECT_TRUE(log.wasOffScreen);

    // With no delegate set, the slot still has to remove itself, so removal cannot be left to the
    // host's callback.
    auto bare = std::make_shared<CCImagePickerView>(ui::Rect(0, 10, 320, 80));
    host->scroll->addSubview(bare);
    t::pump();
    t::tap(t::findByText("删除", bare.get()));
    EXPECT_EQ(bare->superview(), nullptr);
}

TEST_F(CCImagePickerViewTest, EditingAFieldLowInTheScreenLiftsTheScreenAboveTheKeyboard) {
    ui::Rect before = host->view()->frame();
    double hostTop = host->view()->convertPointToView({0, 0}, nullptr).y;
    for (double fieldTop : {380.0, 200.0}) {  // in the window
        // The field sits 50 points down an 80-point slot, so taking 50 and the host's own top from
        // the wanted height puts the field there in window coordinates. For 380 the slot starts at
        // 330 in the window.
        auto slot = std::make_shared<CCImagePickerView>(ui::Rect(0, fieldTop - hostTop - 50, 320, 80));
        host->view()->addSubview(slot);
        t::pump();
        ASSERT_EQ(slot->desField()->convertPointToView({0, 0}, nullptr).y, fieldTop);
        SCOPED_TRACE(fieldTop);
        t::typeText(slot->desField(), "a");
        t::advance(0.5);
        double overlap = fieldTop - (before.height() - 216);
        // The screen moves up by exactly the overlap and no further; with no overlap it stays
        // where it was.
        EXPECT_EQ(host->view()->frame().y(), overlap > 0 ? -overlap : before.y());
        // Makes sure the two rounds really test both branches. 380 overlaps and 200 does not only
        // while the host's view is at least 416 and less than 596 points high.
        if (fieldTop == 380.0) {
            EXPECT_GT(overlap, 0);
        } else {
            EXPECT_LE(overlap, 0);
        }
        t::pressReturn();
        t::advance(0.5);
        // The next round computes from the same starting frame, so the screen must be fully back
        // before it begins.
        EXPECT_EQ(host->view()->frame(), before);
        slot->removeFromSuperview();
    }
}

TEST_F(CCImagePickerViewTest, AReadOnlySlotOpensItsViewerOnlyOnceTheDownloadSucceeded) {
    auto failed = std::make_shared<CCImagePickerViewNet>(ui::Rect(0, 10, 320, 80));
    host->scroll->addSubview(failed);
    failed->startLoadNet(server.baseUrl() + "img/missing.jpg");
    auto slot = std::make_shared<CCImagePickerViewNet>(ui::Rect(0, 95, 320, 80));
    slot->timeLabel()->setText("2026-12-01");
    host->scroll->addSubview(slot);
    slot->startLoadNet(server.baseUrl() + "img/photo.jpg");
    EXPECT_EQ(slot->desLabel()->style(), 1);
    // Tapped straight after the load was started, before any wait for it, so there is no picture
    // to open yet.
    t::tap(slot->imageView());
    EXPECT_EQ(t::topViewController(), host.get());
    // The two slots need different tests: a failed load never sets isLoadEnded, so for that slot
    // the wait is for loading to stop.
    ASSERT_TRUE(t::pumpUntil([&] { return slot->imageView()->isLoadEnded() && !failed->imageView()->isLoading(); }));
    t::pump();
    t::writeShot(window.window(), "photo_slots_net", 2.0, testsupport::shotsDir());
    t::tap(failed->imageView());
    EXPECT_EQ(t::topViewController(), host.get());
    t::tap(slot->imageView());
    t::advance(0.5);
    auto* viewer = dynamic_cast<CommonScanPickerViewController*>(t::topViewController());
    ASSERT_NE(viewer, nullptr);
    // This slot was given no description, so the viewer shows the filler words after the prefix.
    EXPECT_EQ(viewer->descLabel()->text(), "描述：暂无描述");
    // The same picture, read from the cache for the viewer's size: the
    // thumbnail holds only its own view's pixels.
    EXPECT_EQ(viewer->imageView()->imageUrl(), slot->imageView()->imageUrl());
    ASSERT_TRUE(t::pumpUntil([&] { return !viewer->imageView()->isLoading(); }));
    // Still one request after both the slot and the viewer have shown the picture: the viewer read
    // the file that the slot's download had cached.
    EXPECT_EQ(server.requestsTo("/img/photo.jpg").size(), 1u);
    ASSERT_NE(viewer->imageView()->image(), nullptr);
    EXPECT_EQ(viewer->imageView()->image()->pixelWidth(), 400);
    // The slot's picture view is 60 points wide, 120 pixels at two per point. The limit of 240
    // leaves room above that but stays below the file's 400.
    EXPECT_LE(slot->imageView()->image()->pixelWidth(), 120 * 2);
    // The size still follows the file's 400 by 300 although fewer pixels are held, so reducing the
    // decode does not change the proportions.
    EXPECT_NEAR(slot->imageView()->image()->size().width, 400, 1);
    EXPECT_NEAR(slot->imageView()->image()->size().height, 300, 3);
}

// The viewer reads and decodes the picture aside: held there, the screen
// keeps answering (its back button, the clock) and shows the picture once
// the decode is let go; a viewer left while its picture decodes drops it.
TEST_F(CCImagePickerViewTest, TheViewerAnswersWhileItsPictureDecodes) {
    auto slot = std::make_shared<CCImagePickerViewNet>(ui::Rect(0, 10, 320, 80));
    host->scroll->addSubview(slot);
    slot->startLoadNet(server.baseUrl() + "img/plan.jpg");
    // The slot's own load must be over before the decoder is held. The file is then cached, and
    // the one decode held below can only be the viewer's.
    ASSERT_TRUE(t::pumpUntil([&] { return slot->imageView()->isLoadEnded(); }));
    int ticks = 0;
    auto timer = os::RunLoop::main().every(1.0, [&] { ++ticks; });
    for (bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "left" : "stayed");
        ui::ImageDecoder::hold();
        t::tap(slot->imageView());
        t::advance(0.5);
        auto* viewer = dynamic_cast<CommonScanPickerViewController*>(t::topViewController());
        ASSERT_NE(viewer, nullptr);
        ASSERT_TRUE(t::pumpUntil([] { return ui::ImageDecoder::held() == 1; }));
        // A weak pointer lets the test see whether the view is destroyed without keeping it alive
        // itself.
        std::weak_ptr<ui::View> view = viewer->imageView()->weak_from_this();
        EXPECT_TRUE(viewer->imageView()->indicatorView().isAnimating());
        const int before = ticks;
        t::advance(2.0);
        // Two seconds hold exactly two ticks of a one-second timer, wherever in its period the
        // count began. In the first round that starts at 0.5, and the ticks fall at 1 and 2.
        EXPECT_EQ(ticks, before + 2);
        if (leave) {
            t::tap(t::findByClass<ui::Button>(&nav->navigationBar()));
            t::advance(0.5);
            EXPECT_EQ(t::topViewController(), host.get());
            // Let go only after the viewer has been left, so the decode finishes with nobody
            // waiting for it. The pump then gives the main loop its chance to handle the late
            // result.
            ui::ImageDecoder::release();
            ASSERT_TRUE(t::pumpUntil([] { return ui::ImageDecoder::pending() == 0; }));
            t::pump();
            EXPECT_TRUE(view.expired());
            // The checks below use the viewer, which no longer exists on this path.
            break;
        }
        EXPECT_FALSE(viewer->imageView()->isLoadEnded());
        ui::ImageDecoder::release();
        ASSERT_TRUE(t::pumpUntil([&] { return viewer->imageView()->isLoadEnded(); }));
        EXPECT_TRUE(viewer->imageView()->indicatorView().isHidden());
        EXPECT_EQ(viewer->imageView()->image()->pixelWidth(), 640);  // the screen's width in pixels
        t::tap(t::findByClass<ui::Button>(&nav->navigationBar()));
        t::advance(0.5);
        EXPECT_EQ(t::topViewController(), host.get());
    }
    os::RunLoop::main().cancel(timer);
    // Both viewers were served from the slot's single download.
    EXPECT_EQ(server.requestsTo("/img/plan.jpg").size(), 1u);
}

TEST_F(CCImagePickerViewTest, ASlotOutsideAnyScreenDoesNothingOnTap) {
    auto slot = std::make_shared<CCImagePickerView>(ui::Rect(0, 10, 320, 80));
    // The photo is loaded so that the tap is not ignored merely for want of a picture.
    slot->startLoadLocal(photo());
    // Added to the window itself, so no view controller's view lies above the slot: there is no
    // screen to push a viewer from, and none to lift for the keyboard.
    window->addSubview(slot);
    t::pump();
    ui::Rect before = host->view()->frame();
    t::tap(slot->imageView());
    t::typeText(slot->desField(), "x");
    t::advance(0.5);
    EXPECT_EQ(t::topViewController(), host.get());
    EXPECT_EQ(host->view()->frame(), before);
}

}  // namespace
