// The picture viewer (one picture or a grid) and the floor-plan location
// screen against the platform server peer.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/CommonScanPicController.h"
#include "peers/ImageRoutes.h"
#include "peers/PlatformServer.h"
#include "testsupport/AppTheme.h"
#include "testsupport/Paths.h"
#include "testsupport/PictureFiles.h"
#include "testsupport/TestHome.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageLoadQueue.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/Snapshot.h"
#include "ui/TextLayer.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

namespace {

namespace t = ui::testing;

// Gives each test a running server with the picture routes and a window that shows a navigation
// controller. Members are destroyed in reverse order, so home, declared first, outlives the rest.
// The server's start is checked with EXPECT because a fatal assertion cannot be used in a
// constructor.
class PictureScreenTest : public ::testing::Test {
protected:
    PictureScreenTest() {
        EXPECT_TRUE(server.start());
        peers::ImageRoutes::install(server);
        root = std::make_shared<ui::ViewController>();
        nav = testsupport::appNavigation(root);
        window->setRootViewController(nav);
        t::pump();
    }
    ~PictureScreenTest() override { server.stop(); }

    // The push is animated; half a second of test time lets the transition finish before a test
    // looks at frames or taps.
    void push(std::shared_ptr<ui::ViewController> screen) {
        nav->pushViewController(std::move(screen), true);
        t::advance(0.5);
    }
    // Adds no slash of its own: callers pass "img/plan.jpg" while the server logs "/img/plan.jpg",
    // so the base address has to end with one.
    std::string url(const std::string& path) const { return server.baseUrl() + path; }

    testsupport::TestHome home;
    t::TestWindow window;
    peers::PlatformServer server;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(PictureScreenTest, TheGridLeavesHolesForEmptyEntriesAndTwoThumbnailsShareARow) {
    auto screen = std::make_shared<CommonScanPicController>();
    // An entry's place comes from its index in this list, holes included: x is 10 or 170 for an
    // even or odd index, and y is 10 + 143 × (index / 2). Index 3 thus lands at (170, 153) with
    // tag 4, one more than the index, while the empty index 1 makes no view and leaves (170, 10)
    // free.
    screen->setUrls({url("img/photo.jpg"), "", url("img/plan.jpg"), url("img/missing.jpg"), url("img/photo.jpg")});
    screen->setTitleLabel("建筑外观");
    push(screen);
    const auto& thumbs = screen->imageViews();
    ASSERT_EQ(thumbs.size(), 4u);
    EXPECT_EQ(thumbs[0]->tag(), 1);
    EXPECT_EQ(thumbs[0]->frame(), ui::Rect(10, 10, 140, 133));
    EXPECT_EQ(thumbs[1]->tag(), 3);
    EXPECT_EQ(thumbs[1]->frame(), ui::Rect(10, 153, 140, 133));
    EXPECT_EQ(thumbs[2]->tag(), 4);
    EXPECT_EQ(thumbs[2]->frame(), ui::Rect(170, 153, 140, 133));
    EXPECT_EQ(thumbs[3]->frame(), ui::Rect(10, 296, 140, 133));
    EXPECT_EQ(screen->scrollView()->contentSize(), (ui::Size{320, 296 + 143}));
    EXPECT_EQ(screen->scrollView()->frame(), ui::Rect(0, 0, 320, 480 - 44));
    EXPECT_NE(t::findByText("建筑外观"), nullptr);
    // Waits for loading to stop, not to succeed, because the thumbnail of the missing picture ends
    // in failure.
    ASSERT_TRUE(t::pumpUntil([&] {
        for (auto& v : thumbs)
            if (v->isLoading()) return false;
        return true;
    }));
    t::pump();
    t::writeShot(window.window(), "picture_grid", 2.0, testsupport::shotsDir());

    // A failed thumbnail opens nothing; a loaded one opens the single view.
    t::tap(thumbs[2].get());
    EXPECT_EQ(t::topViewController(), screen.get());
    t::tap(thumbs[1].get());
    t::advance(0.5);
    auto* single = dynamic_cast<CommonScanPicController*>(t::topViewController());
    ASSERT_NE(single, nullptr);
    // Both screens are of one class, so the cast alone would also accept the grid itself; this
    // shows that a second screen was pushed.
    ASSERT_NE(single, screen.get());
    EXPECT_EQ(single->url(), url("img/plan.jpg"));
    EXPECT_EQ(single->titleView()->text(), "位置详情");
    ASSERT_NE(single->imageView(), nullptr);
    EXPECT_EQ(single->imageView()->style(), 3);
    EXPECT_TRUE(t::pumpUntil([&] { return single->imageView()->isLoadEnded(); }));  // from the cache
    // The thumbnail and the single view use the same address, so one request in total means the
    // second showing did not go back to the server.
    EXPECT_EQ(server.requestsTo("/img/plan.jpg").size(), 1u);
    t::writeShot(window.window(), "picture_single", 2.0, testsupport::shotsDir());
}

TEST_F(PictureScreenTest, ContentHeightFollowsTheRows) {
    // The heights follow 10 + 143 × (count / 2 + 1) with whole-number division: 1 gives 153, 2 and
    // 3 give 296, and 4 gives 439.
    for (auto [count, height] : {std::pair{1, 153.0}, std::pair{2, 296.0}, std::pair{3, 296.0}, std::pair{4, 296.0 + 143}}) {
        auto screen = std::make_shared<CommonScanPicController>();
        screen->setUrls(std::vector<std::string>(std::size_t(count), url("img/photo.jpg")));
        // Called for its effect: asking for the view builds the grid and sets the content size
        // without the screen being pushed.
        screen->view();
        EXPECT_EQ(screen->scrollView()->contentSize().height, height) << count;
    }
}

TEST_F(PictureScreenTest, OneAddressWinsOverTheListAndTheGridStopsItsLoadsWhenItGoes) {
    auto screen = std::make_shared<CommonScanPicController>();
    screen->setUrl(url("img/plan.jpg"));
    screen->setUrls({url("img/photo.jpg")});
    push(screen);
    EXPECT_TRUE(screen->imageViews().empty());
    ASSERT_NE(screen->imageView(), nullptr);
    EXPECT_EQ(screen->imageView()->frame(), ui::Rect(0, 0, 320, 436));

    // A grid on screen (its thumbnail asks at once), taken off and let go.
    auto grid = std::make_shared<CommonScanPicController>();
    grid->setUrls({url("img/stall.jpg")});
    // Added to the window directly and not pushed, so that the navigation controller holds no
    // reference and grid.reset() below can let go of the last one. The two requests waited for are
    // the plan of the first screen and this thumbnail.
    window->addSubview(grid->view());
    t::pump();
    ASSERT_TRUE(server.waitForRequests(2));
    std::weak_ptr<CCImageView> thumb = grid->imageViews()[0];
    // The window holds the view, so it has to come out first; otherwise the thumbnail would
    // outlive the grid and the weak pointer would not expire.
    grid->view()->removeFromSuperview();
    grid.reset();
    EXPECT_TRUE(thumb.expired());
    // Lets the server go on only after the thumbnail is gone, and the pump then gives a late
    // answer its chance to arrive.
    server.release();
    t::pump();
}

TEST_F(PictureScreenTest, TheFloorPlanMarksItsPointAtThePlansCentre) {
    auto screen = std::make_shared<CommonLocalLocaionController>();
    screen->setUrl(url("img/plan.jpg"));
    // The point is in the plan's own pixels, given as text with or without decimals. Drawn 640
    // pixels wide, the plan is scaled by 0.625, so (512, 384) falls on (320, 240).
    screen->setFlatX("512");
    screen->setFlatY("384.0");
    push(screen);
    EXPECT_EQ(screen->titleView()->text(), "位置详情");
    ASSERT_TRUE(t::pumpUntil([&] { return screen->imageView()->isLoadEnded(); }));
    t::pump();
    auto marked = screen->imageView()->image();
    // The plan as the screen draws it: its width in pixels.
    auto plain = ui::Image::imageWithData(
        ui::Image::Bytes(peers::ImageRoutes::planJpeg().begin(), peers::ImageRoutes::planJpeg().end()), 1.0, {640, 0});
    ASSERT_EQ(marked->pixelWidth(), 640);
    int changedNearCentre = 0, changedElsewhere = 0;
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 640; x += 2) {
            bool changed = !(marked->pixel(x, y) == plain->pixel(x, y));
            // With every second pixel sampled, this box around the centre holds 11 × 11 = 121
            // samples. More than 20 have to differ from the plain plan, and none outside the box
            // may, so the marker must leave the rest of the picture exactly as decoded.
            bool near = std::abs(x - 320) <= 10 && std::abs(y - 240) <= 10;
            (near ? changedNearCentre : changedElsewhere) += changed;
        }
    EXPECT_GT(changedNearCentre, 20);
    EXPECT_EQ(changedElsewhere, 0);
    t::writeShot(window.window(), "floor_plan_location", 2.0, testsupport::shotsDir());
}

TEST_F(PictureScreenTest, APlanWithoutAPointOrThatFailsGetsNoMarker) {
    auto screen = std::make_shared<CommonLocalLocaionController>();
    screen->setUrl(url("img/plan.jpg"));
    // Only one of the two coordinates is set, which is not enough for a marker; the pixel at the
    // centre, where a marker would cover the plan, is compared further down.
    screen->setFlatY("384");
    screen->setToastStr("报警位置");
    push(screen);
    EXPECT_EQ(screen->titleView()->text(), "报警位置");
    ASSERT_TRUE(t::pumpUntil([&] { return screen->imageView()->isLoadEnded(); }));
    auto shown = screen->imageView()->image();
    EXPECT_EQ(shown, screen->imageView()->imageLayer().contents());
    EXPECT_EQ(shown->pixelWidth(), 640);
    auto plain = ui::Image::imageWithData(
        ui::Image::Bytes(peers::ImageRoutes::planJpeg().begin(), peers::ImageRoutes::planJpeg().end()), 1.0, {640, 0});
    EXPECT_TRUE(shown->pixel(320, 240) == plain->pixel(320, 240));

    auto failed = std::make_shared<CommonLocalLocaionController>();
    failed->setUrl(url("img/missing.jpg"));
    failed->setFlatX("512");
    failed->setFlatY("384");
    push(failed);
    ASSERT_TRUE(t::pumpUntil([&] { return !failed->imageView()->isLoading(); }));
    t::pump();
    EXPECT_EQ(failed->imageView()->image(), nullptr);
    EXPECT_EQ(failed->imageView()->toastLayer().string(), "加载失败");
    // The bar's first button leads back. Landing on the earlier screen shows that the failed plan
    // did not block the way out.
    t::tap(t::findByClass<ui::Button>(&nav->navigationBar()));
    t::advance(0.5);
    EXPECT_EQ(t::topViewController(), screen.get());
}

}  // namespace

namespace {

// A record's grid of twelve pictures of 6320 × 6320 (4.9 KB PNGs of zeros,
// each at its own address) holds twelve thumbnails' pixels, and the decoder
// makes no more than those in fetching, showing and drawing them.
TEST_F(PictureScreenTest, AGridOfHugePicturesHoldsOnlyItsThumbnailsPixels) {
    server.route("GET", "/img/bomb-*.png",
                 peers::Reply::text(testsupport::zeroBitPng(6320, 6320), "image/png"));
    std::vector<std::string> urls;
    // Each picture has its own address, so the cache cannot answer twelve thumbnails with one
    // decoded picture.
    for (int i = 0; i < 12; ++i) urls.push_back(url("img/bomb-" + std::to_string(i) + ".png"));
    ui::Image::resetDecodeCounts();
    auto screen = std::make_shared<CommonScanPicController>();
    screen->setUrls(urls);
    push(screen);
    // The rows below the screen load as they are scrolled into it.
    auto* scroll = screen->scrollView();
    // Steps of 300 points are shorter than the 436 visible, so no row is jumped over. The min
    // makes the last offset equal the maximum exactly, which the break compares with ==; without
    // it the loop would run past the end and never stop.
    for (double y = 0;; y = std::min(y + 300, scroll->maximumContentOffset().y)) {
        scroll->setContentOffset({0, y});
        // Waits only for the thumbnails now on screen, since the rows further down do not load
        // until they are scrolled to.
        ASSERT_TRUE(t::pumpUntil([&] {
            for (const auto& v : screen->imageViews())
                if (ui::ImageLoadQueue::isOnScreen(*v) && !v->isLoadEnded()) return false;
            return true;
        }));
        if (y == scroll->maximumContentOffset().y) break;
    }
    for (const auto& v : screen->imageViews()) EXPECT_TRUE(v->isLoadEnded());
    screen->scrollView()->setContentOffset({0, 0});
    auto shot = ui::Snapshot::image(*screen->scrollView());
    const std::size_t thumbPixels = 280 * 266;  // 140 × 133 points at 2 pixels a point
    // Besides the twelve, the screen's own icons the first time it is shown:
    // none larger than a thumbnail, no more than a screenful (640 × 960).
    EXPECT_GE(ui::Image::decodeCounts().pictures, 12u);
    EXPECT_LE(ui::Image::decodeCounts().largest, thumbPixels);
    // The limit is 12 × 74,480 + 614,400 = 1,508,160 pixels. One picture decoded at full size
    // would take 39,942,400, so a single such slip fails the test.
    EXPECT_LE(ui::Image::decodeCounts().pixels, 12 * thumbPixels + 640 * 960);
    std::size_t held = 0;
    for (const auto& v : screen->imageViews()) {
        EXPECT_LE(std::size_t(v->image()->pixelWidth()) * v->image()->pixelHeight(), thumbPixels);
        held += v->image()->decodedBytes();
    }
    EXPECT_LE(held, 12 * thumbPixels * 4 * 2);
    EXPECT_NE(shot, nullptr);
}

}  // namespace
