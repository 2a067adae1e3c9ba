// The picture view against the platform server peer: the file cache, the
// failure displays, and pan and pinch.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/ReplyEnvelope.h"
#include "controls/CCImageView.h"
#include "controls/CCImageViewDelegate.h"
#include "os/FileManager.h"
#include "os/MD5.h"
#include "peers/ImageRoutes.h"
#include "peers/PlatformServer.h"
#include "testsupport/PictureFiles.h"
#include "testsupport/TestHome.h"
#include "ui/ActivityIndicatorView.h"
#include "os/RunLoop.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/Snapshot.h"
#include "ui/TextLayer.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

namespace {

namespace t = ui::testing;
using peers::Reply;

struct ActionLog : CCImageViewDelegate {
    int calls = 0;
    void imageViewAction(CCImageView*) override { ++calls; }
};

class CCImageViewTest : public ::testing::Test {
protected:
    CCImageViewTest() {
        EXPECT_TRUE(server.start());
        routes = peers::ImageRoutes::install(server);
    }
    ~CCImageViewTest() override {
        ui::ImageDecoder::release();  // a test that failed while holding it
        server.stop();
    }

    std::shared_ptr<CCImageView> make(int style, ui::Rect frame = {0, 0, 320, 436}) {
        auto v = std::make_shared<CCImageView>(frame, style);
        window->addSubview(v);
        return v;
    }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }
    static bool settled(const CCImageView& v) { return !v.isLoading(); }
    void load(CCImageView& v, const std::string& address) {
        v.startLoadNet(address);
        ASSERT_TRUE(t::pumpUntil([&] { return settled(v); }));
        t::pump();
    }
    static bool showsPlaceholder(const CCImageView& v) {
        return v.imageLayer().contents() && v.imageLayer().contents() == ui::Image::imageNamed("Marlox");
    }
    static bool showsFailureText(const CCImageView& v) {
        return !v.toastLayer().isHidden() && v.toastLayer().string() == "加载失败";
    }

    testsupport::TestHome home;
    t::TestWindow window;
    peers::PlatformServer server;
    std::shared_ptr<peers::ImageRoutes> routes;
};

TEST_F(CCImageViewTest, ABuiltViewSpinsAndSaysLoading) {
    auto v = make(1);
    EXPECT_TRUE(v->indicatorView().isAnimating());
    EXPECT_EQ(v->toastLayer().string(), "加载中...");
    EXPECT_EQ(v->toastLayer().fontSize(), 16);
    EXPECT_EQ(v->indicatorView().frame(), ui::Rect((320 - 37) / 2.0, (436 - 37) / 2.0 - 20, 37, 37));
    auto small = make(0, {5, 5, 60, 70});
    EXPECT_EQ(small->toastLayer().fontSize(), 14);
    EXPECT_EQ(small->indicatorView().frame(), ui::Rect(20, 25 - 10, 20, 20));
}

TEST_F(CCImageViewTest, ASecondLoadOfTheSameAddressComesFromTheCacheWithoutARequest) {
    auto first = make(2);
    load(*first, url("img/photo.jpg"));
    ASSERT_TRUE(first->isLoadEnded());
    EXPECT_EQ(server.requestsTo("/img/photo.jpg").size(), 1u);
    std::string cache = CCImageView::cachePathFor(url("img/photo.jpg"));
    EXPECT_EQ(os::FileManager::lastPathComponent(cache), os::MD5::hexUpper(url("img/photo.jpg")));
    EXPECT_EQ(os::FileManager::parentPath(cache), home.tmp());
    auto bytes = os::FileManager::readFile(cache);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, peers::ImageRoutes::photoJpeg());

    auto second = make(2);
    load(*second, url("img/photo.jpg"));
    EXPECT_TRUE(second->isLoadEnded());  // from the file
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(second->image()->pixelWidth(), 400);
}

TEST_F(CCImageViewTest, AnAddressWithSpacesIsTrimmedAndEscapedAndKeyedThatWay) {
    server.route("GET", "/img/floor plan.jpg", Reply::text(peers::ImageRoutes::photoJpeg(), "image/jpeg"));
    auto v = make(0, {0, 0, 60, 70});
    load(*v, "  " + url("img/floor plan.jpg") + " ");
    EXPECT_TRUE(v->isLoadEnded());
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest()->target, "/img/floor%20plan.jpg");
    EXPECT_EQ(v->imageUrl(), url("img/floor%20plan.jpg"));
    EXPECT_TRUE(os::FileManager::fileExists(home.tmp() + "/" + os::MD5::hexUpper(url("img/floor%20plan.jpg"))));
}

TEST_F(CCImageViewTest, AFailedDownloadLeavesNoCacheFileAndALaterLoadCanSucceed) {
    int calls = 0;
    server.route("GET", "/img/flaky.jpg", [&calls](const peers::RecordedRequest&) {
        return ++calls == 1 ? Reply::text("<html>busy</html>", "image/jpeg")
                            : Reply::text(peers::ImageRoutes::photoJpeg(), "image/jpeg");
    });
    auto v = make(0, {0, 0, 60, 70});
    load(*v, url("img/flaky.jpg"));
    EXPECT_FALSE(v->isLoadEnded());
    EXPECT_TRUE(showsFailureText(*v));  // bytes that are no picture
    std::string cache = CCImageView::cachePathFor(url("img/flaky.jpg"));
    EXPECT_FALSE(os::FileManager::fileExists(cache));
    EXPECT_FALSE(os::FileManager::fileExists(os::FileManager::temporaryPathFor(cache)));

    auto again = make(0, {0, 0, 60, 70});
    load(*again, url("img/flaky.jpg"));
    EXPECT_TRUE(again->isLoadEnded());
    EXPECT_EQ(server.requestsTo("/img/flaky.jpg").size(), 2u);
    EXPECT_TRUE(os::FileManager::fileExists(cache));
}

TEST_F(CCImageViewTest, APictureReplyPastItsByteCapIsNoPictureAndIsNotCached) {
    // A real JPEG padded past the cap: read whole it would show (a decoder stops at its end).
    server.route("GET", "/img/huge.jpg",
                 Reply::text(peers::ImageRoutes::photoJpeg() + std::string(ReplyEnvelope::kPictureBytes, '\0'), "image/jpeg"));
    auto v = make(0, {0, 0, 60, 70});
    load(*v, url("img/huge.jpg"));
    EXPECT_FALSE(v->isLoadEnded());
    EXPECT_TRUE(showsPlaceholder(*v));  // a failed transfer
    EXPECT_FALSE(os::FileManager::fileExists(CCImageView::cachePathFor(url("img/huge.jpg"))));
}

TEST_F(CCImageViewTest, AnUndecodableCacheFileIsFetchedAgain) {
    std::string cache = CCImageView::cachePathFor(url("img/photo.jpg"));
    ASSERT_TRUE(os::FileManager::writeFileAtomically(cache, "junk").ok());
    auto v = make(2);
    load(*v, url("img/photo.jpg"));
    EXPECT_TRUE(v->isLoadEnded());
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(*os::FileManager::readFile(cache), peers::ImageRoutes::photoJpeg());
}

TEST_F(CCImageViewTest, EachStyleShowsItsFailureDisplay) {
    struct Case {
        int style;
        std::string path;
        bool placeholder;
        bool failureText;
    } cases[] = {
        {0, "img/missing.jpg", true, false},  {0, "img/garbage.jpg", false, true},
        {2, "img/missing.jpg", true, false},  {2, "img/garbage.jpg", true, false},
        {1, "img/missing.jpg", false, true},  {1, "img/garbage.jpg", false, true},
        {3, "img/missing.jpg", false, true},  {3, "img/garbage.jpg", false, true},
    };
    for (const auto& c : cases) {
        auto v = make(c.style);
        ActionLog log;
        v->setDelegate(&log);
        load(*v, url(c.path));
        SCOPED_TRACE(std::to_string(c.style) + " " + c.path);
        EXPECT_FALSE(v->isLoadEnded());
        EXPECT_FALSE(v->indicatorView().isAnimating());
        EXPECT_EQ(showsPlaceholder(*v), c.placeholder);
        EXPECT_EQ(showsFailureText(*v), c.failureText);
        EXPECT_EQ(log.calls, 0);
        EXPECT_FALSE(os::FileManager::fileExists(CCImageView::cachePathFor(url(c.path))));
        v->removeFromSuperview();
    }
    EXPECT_EQ(server.requestCount(), 8u);
}

// A CMYK JPEG is shown in its colours by every style; a JPEG that gives no
// pixel (its quantisation tables missing) is a failure by every style,
// never a blank picture counted as loaded.
TEST_F(CCImageViewTest, ACmykPictureIsShownAndOneWithoutPixelsFails) {
    server.route("GET", "/img/cmyk.jpg", Reply::text(testsupport::cmykHalvesJpeg(64, 48), "image/jpeg"));
    server.route("GET", "/img/no-tables.jpg",
                 Reply::text(testsupport::withoutSegments(testsupport::halvesJpeg(64, 48), 0xDB), "image/jpeg"));
    for (int style : {0, 1, 2, 3}) {
        SCOPED_TRACE(style);
        auto v = make(style, {0, 0, 64, 48});
        load(*v, url("img/cmyk.jpg"));
        ASSERT_TRUE(v->isLoadEnded());
        ASSERT_NE(v->image(), nullptr);
        const auto& picture = *v->image();
        EXPECT_EQ(picture.pixel(picture.pixelWidth() / 4, picture.pixelHeight() / 2), ui::Color::redColor());
        EXPECT_EQ(picture.pixel(picture.pixelWidth() * 3 / 4, picture.pixelHeight() / 2), ui::Color::blueColor());
        auto bad = make(style, {0, 0, 64, 48});
        load(*bad, url("img/no-tables.jpg"));
        EXPECT_FALSE(bad->isLoadEnded());
        EXPECT_EQ(showsFailureText(*bad) || showsPlaceholder(*bad), true);
        EXPECT_FALSE(os::FileManager::fileExists(CCImageView::cachePathFor(url("img/no-tables.jpg"))));
        v->removeFromSuperview();
        bad->removeFromSuperview();
    }
}

// What encoders other than a camera's write: a PNG flushed after each row
// (as a streaming encoder writes it) and a 16-bit one are shown by every
// style; an arithmetic-coded JPEG, which the decoder refuses, gets each
// style's failure display (as data that are no picture) and no cache file.
TEST_F(CCImageViewTest, FilesOfOtherEncodersAreShownAndAnArithmeticCodedJpegFails) {
    server.route("GET", "/img/flushed.png", Reply::text(testsupport::rowFlushedPng(64, 48), "image/png"));
    server.route("GET", "/img/deep.png", Reply::text(testsupport::flatPng(64, 48, 16, 6, 4), "image/png"));
    server.route("GET", "/img/arith.jpg", Reply::text(testsupport::arithmeticHalvesJpeg(64, 48, true), "image/jpeg"));
    for (int style : {0, 1, 2, 3}) {
        SCOPED_TRACE(style);
        for (const char* path : {"img/flushed.png", "img/deep.png"}) {
            SCOPED_TRACE(path);
            auto v = make(style, {0, 0, 64, 48});
            load(*v, url(path));
            ASSERT_TRUE(v->isLoadEnded());
            ASSERT_NE(v->image(), nullptr);
            const auto& picture = *v->image();
            const bool halves = std::string(path) == "img/flushed.png";
            EXPECT_EQ(picture.pixel(picture.pixelWidth() / 4, picture.pixelHeight() / 2),
                      halves ? ui::Color::redColor() : ui::Color::fromRGB255(0x80, 0x80, 0x80, 1));
            EXPECT_EQ(picture.pixel(picture.pixelWidth() * 3 / 4, picture.pixelHeight() / 2),
                      halves ? ui::Color::blueColor() : ui::Color::fromRGB255(0x80, 0x80, 0x80, 1));
            v->removeFromSuperview();
        }
        auto bad = make(style, {0, 0, 64, 48});
        load(*bad, url("img/arith.jpg"));
        EXPECT_FALSE(bad->isLoadEnded());
        EXPECT_EQ(showsPlaceholder(*bad), style == 2);
        EXPECT_EQ(showsFailureText(*bad), style != 2);
        EXPECT_FALSE(os::FileManager::fileExists(CCImageView::cachePathFor(url("img/arith.jpg"))));
        bad->removeFromSuperview();
    }
}

// A JPEG whose first rows decode but whose later scan fails: every style
// decodes it whole aside and shows its failure display, holding no picture;
// the cache keeps only that the address fails, and the next visit shows the
// failure without fetching or decoding. A local picture that fails when
// drawn is no picture either.
TEST_F(CCImageViewTest, APictureThatFailsWhenDrawnIsNoPictureAndIsNotDecodedAgain) {
    const std::string bad = testsupport::badSecondScanJpeg(640, 480);
    server.route("GET", "/img/bad-scan.jpg", Reply::text(bad, "image/jpeg"));
    server.route("GET", "/img/bad-thumb.jpg", Reply::text(bad, "image/jpeg"));
    const std::string cache = CCImageView::cachePathFor(url("img/bad-scan.jpg"));
    for (int style : {1, 3}) {
        SCOPED_TRACE(style);
        os::FileManager::removeItem(cache);
        auto v = make(style);
        ActionLog log;
        v->setDelegate(&log);
        load(*v, url("img/bad-scan.jpg"));
        ui::Snapshot::image(*v);  // drawn as the screen draws it
        t::pump();
        // The cache's mark that it fails is written aside.
        ASSERT_TRUE(t::pumpUntil([] { return ui::ImageDecoder::pending() == 0; }));
        EXPECT_FALSE(v->isLoadEnded());
        EXPECT_EQ(log.calls, 0);
        EXPECT_EQ(v->image(), nullptr);
        EXPECT_EQ(v->imageLayer().contents(), nullptr);
        EXPECT_TRUE(showsFailureText(*v));
        EXPECT_FALSE(v->canTranslateOrScroll());
        auto kept = os::FileManager::readFile(cache);
        ASSERT_TRUE(kept.ok());
        EXPECT_TRUE(kept->empty());

        ui::Image::resetDecodeCounts();
        auto again = make(style);
        load(*again, url("img/bad-scan.jpg"));
        EXPECT_FALSE(again->isLoadEnded());
        EXPECT_TRUE(showsFailureText(*again));
        ui::Snapshot::image(*again);
        t::pump();
        EXPECT_EQ(ui::Image::decodeCounts().work, 0u);
        v->removeFromSuperview();
        again->removeFromSuperview();
    }
    EXPECT_EQ(server.requestsTo("/img/bad-scan.jpg").size(), 2u);

    auto thumb = make(2, {0, 0, 140, 133});
    load(*thumb, url("img/bad-thumb.jpg"));
    EXPECT_FALSE(thumb->isLoadEnded());
    EXPECT_TRUE(showsPlaceholder(*thumb));

    auto local = make(0, {0, 0, 64, 48});
    local->startLoadLocal(ui::Image::imageWithData(ui::Image::Bytes(bad.begin(), bad.end())));
    ASSERT_TRUE(local->isLoadEnded());  // small: shown at once, decoded when drawn
    ui::Snapshot::image(*local);
    t::pump();
    EXPECT_FALSE(local->isLoadEnded());
    EXPECT_TRUE(showsFailureText(*local));
    EXPECT_EQ(local->image(), nullptr);
}

// A progressive JPEG whose coefficients pass what a picture may cost
// (4:2:0, 6000 × 6000: 103 MiB of them) shows each style's failure display.
TEST_F(CCImageViewTest, AProgressiveJpegPastItsCoefficientBoundShowsTheFailureDisplay) {
    server.route("GET", "/img/large.jpg",
                 Reply::text(testsupport::resizedFrameJpeg(testsupport::halvesJpeg(64, 64, true), 6000, 6000),
                             "image/jpeg"));
    for (int style : {0, 1, 2, 3}) {
        SCOPED_TRACE(style);
        auto v = make(style, {0, 0, 120, 90});
        load(*v, url("img/large.jpg"));
        EXPECT_FALSE(v->isLoadEnded());
        EXPECT_EQ(v->image(), nullptr);
        EXPECT_TRUE(style == 2 ? showsPlaceholder(*v) : showsFailureText(*v));
        EXPECT_TRUE(v->indicatorView().isHidden());
        v->removeFromSuperview();
    }
}

TEST_F(CCImageViewTest, AMissingAddressFailsWithoutARequestOrACacheFile) {
    auto a = make(0, {0, 0, 60, 70});
    a->startLoadNet(nlohmann::json());  // null from a server reply
    EXPECT_TRUE(showsPlaceholder(*a));
    auto b = make(3);
    b->startLoadNet(std::string("   "));
    EXPECT_TRUE(showsFailureText(*b));
    t::pump();
    EXPECT_EQ(server.requestCount(), 0u);
    auto names = os::FileManager::contentsOfDirectory(home.tmp());
    EXPECT_TRUE(names.ok() && names->empty());
}

TEST_F(CCImageViewTest, StopLoadDropsAStalledDownload) {
    auto v = make(1);
    v->startLoadNet(url("img/stall.jpg"));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(v->isLoading());
    v->stopLoad();
    server.release();
    t::pump();
    EXPECT_FALSE(v->isLoadEnded());
    EXPECT_EQ(v->toastLayer().string(), "加载中...");
    EXPECT_FALSE(os::FileManager::fileExists(CCImageView::cachePathFor(url("img/stall.jpg"))));
}

TEST_F(CCImageViewTest, TapsReachTheDelegateOnlyAfterThePictureIsShown) {
    auto v = make(0, {20, 20, 60, 70});
    ActionLog log;
    v->setDelegate(&log);
    t::tap(v.get());
    EXPECT_EQ(log.calls, 0);
    load(*v, url("img/photo.jpg"));
    EXPECT_EQ(log.calls, 0);
    t::tap(v.get());
    EXPECT_EQ(log.calls, 1);

    auto failed = make(2, {100, 20, 60, 70});
    failed->setDelegate(&log);
    load(*failed, url("img/missing.jpg"));
    t::tap(failed.get());
    EXPECT_EQ(log.calls, 1);
}

TEST_F(CCImageViewTest, PanAndZoomStylesReportOnceWhenThePictureIsInPlace) {
    for (int style : {1, 3}) {
        auto v = make(style);
        ActionLog log;
        v->setDelegate(&log);
        load(*v, url("img/plan.jpg"));
        EXPECT_EQ(log.calls, 1);
        // Fitted to the width, centred.
        EXPECT_EQ(v->imageLayer().frame(), ui::Rect(0, (436 - 240) / 2.0, 320, 240));
        EXPECT_EQ(v->originSize(), (ui::Size{320, 240}));
        EXPECT_TRUE(v->canTranslateOrScroll());
        v->removeFromSuperview();
    }
}

TEST_F(CCImageViewTest, TheDragMovesThePictureInStepsAboveFortyPoints) {
    auto v = make(1);
    v->startLoadLocal(ui::Image::create({640, 480}, 1.0, ui::Color::redColor()));
    ui::Rect fitted = v->imageLayer().frame();
    ASSERT_EQ(fitted, ui::Rect(0, 98, 320, 240));
    t::drag(v.get(), {160, 200}, {160, 230});
    EXPECT_EQ(v->imageLayer().frame(), fitted);
    t::drag(v.get(), {160, 200}, {160, 241});
    EXPECT_EQ(v->imageLayer().frame(), fitted.offsetBy(0, 41));
    // Dragged right past the left edge, it snaps back to the edge on release.
    t::drag(v.get(), {100, 200}, {160, 200});
    EXPECT_EQ(v->imageLayer().frame().x(), 0);
}

TEST_F(CCImageViewTest, PinchingClampsToThreeTimesAndBackToTheFittedSize) {
    auto v = make(1);
    v->startLoadLocal(ui::Image::create({640, 480}, 1.0, ui::Color::redColor()));
    t::pinch(v.get(), {160, 218}, 60, 300);
    EXPECT_DOUBLE_EQ(v->currentScale(), 3.0);
    EXPECT_EQ(v->imageLayer().frame().size, (ui::Size{960, 720}));
    t::pinch(v.get(), {160, 218}, 300, 40);
    EXPECT_DOUBLE_EQ(v->currentScale(), 1.0);
    EXPECT_EQ(v->imageLayer().frame().size, (ui::Size{320, 240}));
    // Shrinking back puts the picture inside the edges again.
    ui::Rect f = v->imageLayer().frame();
    EXPECT_GE(f.x(), 0);
    EXPECT_LE(f.maxY(), 436);
}

TEST_F(CCImageViewTest, TheMarkerIsCentredOnItsPointAndZeroDrawsNone) {
    auto v = make(3);
    load(*v, url("img/plan.jpg"));
    auto plain = v->image();
    v->locationPointX(0, 384);
    EXPECT_EQ(v->image(), plain);
    v->locationPointX(512, 384);
    auto marked = v->image();
    ASSERT_NE(marked, plain);
    // The plan as drawn: the view's width in pixels.
    ASSERT_EQ(marked->pixelWidth(), 640);
    ASSERT_EQ(marked->pixelHeight(), 480);
    // Where the marked picture differs from the plain one: a square of `side` pixels on the plan's centre.
    auto expectMarkerAtCentre = [](const ui::Image& marked, const ui::Image& plain, int side) {
        const int W = marked.pixelWidth(), H = marked.pixelHeight();
        int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
        for (int y = 0; y < H; y += 1)
            for (int x = 0; x < W; x += 1)
                if (!(marked.pixel(x, y) == plain.pixel(x, y))) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        ASSERT_GE(maxX, 0);
        EXPECT_GE(minX, W / 2 - side / 2);
        EXPECT_LE(maxX, W / 2 + side / 2);
        EXPECT_GE(minY, H / 2 - side / 2);
        EXPECT_LE(maxY, H / 2 + side / 2);
        EXPECT_NEAR((minX + maxX) / 2.0, W / 2, 3);
        EXPECT_NEAR((minY + maxY) / 2.0, H / 2, 3);
    };
    expectMarkerAtCentre(*marked, *plain, 20);
    EXPECT_EQ(v->imageLayer().frame(), ui::Rect(0, 98, 320, 240));  // the fitted size stays

    // Zoomed in, the plan is decoded again finer aside, the marker on its spot.
    t::pinch(v.get(), {160, 218}, 60, 300);
    ASSERT_DOUBLE_EQ(v->currentScale(), 3.0);
    ASSERT_TRUE(t::pumpUntil([&] { return v->detailScale() == 3.0; }));
    auto finer = v->imageLayer().contents();
    ASSERT_EQ(finer->pixelWidth(), 1024);  // the file's own pixels: no finer ones
    const std::string plan = peers::ImageRoutes::planJpeg();
    auto whole = ui::Image::imageWithData(ui::Image::Bytes(plan.begin(), plan.end()), 1.0, {1024, 0});
    expectMarkerAtCentre(*finer, *whole, 32);  // as large on the plan as before
    t::pinch(v.get(), {160, 218}, 300, 40);
    EXPECT_EQ(v->imageLayer().contents(), marked);  // back to the first pixels
}

// A picture's decode held on the worker: the window meanwhile takes taps and
// its timers tick, the spinner turns; let go, the picture shows. Thumbnail
// and viewer alike.
TEST_F(CCImageViewTest, WhileAPictureDecodesTheWindowAnswersAndThePictureShowsOnceDecoded) {
    for (int style : {2, 1}) {
        SCOPED_TRACE(style);
        auto v = make(style, style == 2 ? ui::Rect(0, 0, 140, 133) : ui::Rect(0, 0, 320, 436));
        ActionLog log;
        v->setDelegate(&log);
        auto button = std::make_shared<ui::Button>(ui::Rect(200, 440, 100, 30));
        int taps = 0;
        button->addTarget(nullptr, [&](ui::Control*) { ++taps; }, ui::ControlEvent::TouchUpInside);
        window->addSubview(button);
        int ticks = 0;
        auto timer = os::RunLoop::main().every(0.5, [&] { ++ticks; });

        ui::ImageDecoder::hold();
        v->startLoadNet(url("img/plan.jpg"));
        ASSERT_TRUE(t::pumpUntil([] { return ui::ImageDecoder::held() == 1; }));
        EXPECT_TRUE(v->isLoading());
        t::tap(button.get());
        t::advance(1.0);
        EXPECT_EQ(taps, 1);
        EXPECT_EQ(ticks, 2);
        EXPECT_TRUE(v->indicatorView().isAnimating());
        EXPECT_FALSE(v->isLoadEnded());
        EXPECT_EQ(log.calls, 0);

        ui::ImageDecoder::release();
        ASSERT_TRUE(t::pumpUntil([&] { return settled(*v); }));
        EXPECT_TRUE(v->isLoadEnded());
        EXPECT_TRUE(v->indicatorView().isHidden());
        EXPECT_NE(v->imageLayer().contents(), nullptr);
        EXPECT_EQ(log.calls, style == 1 ? 1 : 0);
        os::RunLoop::main().cancel(timer);
        v->removeFromSuperview();
        button->removeFromSuperview();
    }
}

// A late result is dropped: by a view given another address while the first
// decodes (it shows the second), and by a view gone meanwhile.
TEST_F(CCImageViewTest, AResultForAnAddressNoLongerWantedIsDropped) {
    auto v = make(3);
    ui::ImageDecoder::hold();
    v->startLoadNet(url("img/plan.jpg"));
    ASSERT_TRUE(t::pumpUntil([] { return ui::ImageDecoder::held() == 1; }));
    v->startLoadNet(url("img/photo.jpg"));
    ASSERT_TRUE(server.waitForRequests(2));
    ui::ImageDecoder::release();
    ASSERT_TRUE(t::pumpUntil([&] { return settled(*v) && ui::ImageDecoder::pending() == 0; }));
    ASSERT_TRUE(v->isLoadEnded());
    EXPECT_EQ(v->imageUrl(), url("img/photo.jpg"));
    EXPECT_EQ(v->image()->pixelWidth(), 400);
    EXPECT_NEAR(v->imageLayer().frame().height(), 240, 1);  // 400 × 300 fitted to 320

    std::weak_ptr<CCImageView> gone;
    {
        auto w = make(2, {0, 0, 140, 133});
        gone = w;
        ui::ImageDecoder::hold();
        w->startLoadNet(url("img/plan.jpg"));
        ASSERT_TRUE(t::pumpUntil([] { return ui::ImageDecoder::held() == 1; }));
        w->removeFromSuperview();
    }
    EXPECT_TRUE(gone.expired());
    ui::ImageDecoder::release();
    ASSERT_TRUE(t::pumpUntil([] { return ui::ImageDecoder::pending() == 0; }));
    t::pump();
}

}  // namespace

// What a fetched picture costs is bounded by what its view draws, whatever
// its file declares (a 4.9 KB PNG of 6320 × 6320, a JPEG of as many), and
// the cached file decodes the same way on the next visit: the pixels held,
// and the pixels the decoder made in fetching, showing and drawing it.
TEST_F(CCImageViewTest, AFetchedPictureCostsWhatItsViewDrawsNotWhatItsFileSays) {
    server.route("GET", "/img/bomb.png", Reply::text(testsupport::zeroBitPng(6320, 6320), "image/png"));
    server.route("GET", "/img/big.jpg", Reply::text(testsupport::halvesJpeg(6320, 6320), "image/jpeg"));
    const ui::Rect thumb{0, 0, 140, 133}, whole{0, 0, 320, 436};
    struct Case {
        const char* what;
        const char* path;
        int style;
        ui::Rect frame;
        std::size_t pixels;  // the most the picture may hold, and the decoder make
    };
    const std::size_t thumbPixels = 280 * 266, bound = std::size_t(ui::Image::kMaxPixels);
    const Case cases[] = {
        {"PNG as a thumbnail", "img/bomb.png", 2, thumb, thumbPixels},
        {"JPEG as a thumbnail", "img/big.jpg", 2, thumb, thumbPixels},
        {"PNG to pan and pinch", "img/bomb.png", 3, whole, bound},
        {"JPEG to pan and pinch", "img/big.jpg", 3, whole, bound},
    };
    for (const auto& c : cases)
        for (const char* visit : {"fetched", "from the cache"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + visit);
            ui::Image::resetDecodeCounts();
            auto v = make(c.style, c.frame);
            load(*v, url(c.path));
            ASSERT_TRUE(v->isLoadEnded());
            ASSERT_NE(v->image(), nullptr);
            auto shot = ui::Snapshot::image(*v);  // drawn as the screen draws it
            // Decoded once for the view (a pan-and-pinch JPEG: reduced to be drawn, not read whole).
            EXPECT_EQ(ui::Image::decodeCounts().pictures, 1u);
            EXPECT_LE(ui::Image::decodeCounts().pixels, c.pixels);
            const auto& picture = *v->image();
            EXPECT_LE(std::size_t(picture.pixelWidth()) * picture.pixelHeight(), c.pixels);
            // The picture and at most one copy of it sampled for the view.
            EXPECT_LE(picture.decodedBytes(), c.pixels * 4 * 2);
            // Its proportions are the file's: a square fitted to the width.
            if (c.style == 3) { EXPECT_NEAR(v->imageLayer().frame().height(), 320, 1); }
            EXPECT_NE(shot, nullptr);
            v->removeFromSuperview();
        }
    EXPECT_EQ(server.requestsTo("/img/bomb.png").size(), 1u);
}
