// Picture views loading together against the platform server peer: a few
// in flight for each server, a silent server holding back only its own
// pictures, what waits for the decoder past the byte bound waiting in a
// file, not in memory, and the cache within its bound; every picture still shows.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/ReplyEnvelope.h"
#include "controls/CCImageCache.h"
#include "controls/CCImageView.h"
#include "os/FileManager.h"
#include "os/HttpConnection.h"
#include "os/RunLoop.h"
#include "peers/ImageRoutes.h"
#include "peers/PlatformServer.h"
#include "testsupport/HeapInUse.h"
#include "testsupport/PictureFiles.h"
#include "testsupport/TestHome.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/ImageLoadQueue.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

namespace {

namespace t = ui::testing;

class PictureLoadsTest : public ::testing::Test {
protected:
    PictureLoadsTest() { EXPECT_TRUE(server.start()); }
    ~PictureLoadsTest() override {
        CCImageCache::setBound(0);
        ui::ImageDecoder::release();  // a test that failed while holding it
        server.stop();
    }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }
    std::vector<std::string> waitingFiles() const {
        std::vector<std::string> out;
        auto names = os::FileManager::contentsOfDirectory(home.tmp());
        if (names.ok())
            for (const auto& n : *names)
                if (n.size() > 8 && n.compare(n.size() - 8, 8, ".waiting") == 0) out.push_back(n);
        return out;
    }

    // A picture view of style 2 on screen, loading `address`.
    std::shared_ptr<CCImageView> show(const std::string& address, ui::Rect frame,
                                      const std::shared_ptr<ui::View>& parent = nullptr) {
        auto v = std::make_shared<CCImageView>(frame, 2);
        if (parent)
            parent->addSubview(v);
        else
            window->addSubview(v);
        v->startLoadNet(address);
        return v;
    }
    // The loop's clock moved on in small steps until the view's load has
    // started (at most `loopSeconds`); then its picture is waited for in
    // real time. The loop time it waited, or a negative number.
    double startedAfter(const CCImageView& v, double loopSeconds) {
        auto& loop = os::RunLoop::main();
        const double asked = loop.now();
        if (!t::advanceUntil([&] { return !v.isWaitingForScreen(); }, loopSeconds, 0.05)) return -1;
        const double waited = loop.now() - asked;
        return t::pumpUntil([&] { return v.isLoadEnded(); }, 20) ? waited : -1;
    }
    // The cache files in the temporary folder, and their bytes.
    std::uint64_t cacheBytes(std::size_t* files = nullptr) const {
        std::uint64_t bytes = 0;
        std::size_t count = 0;
        auto names = os::FileManager::contentsOfDirectory(home.tmp());
        if (names.ok())
            for (const auto& n : *names)
                if (CCImageCache::isCacheName(n)) {
                    auto size = os::FileManager::fileSize(home.tmp() + "/" + n);
                    bytes += size.ok() ? *size : 0;
                    ++count;
                }
        if (files) *files = count;
        return bytes;
    }

    testsupport::TestHome home;
    t::TestWindow window;
    peers::PlatformServer server;
};

// Eight pictures of a server that never answers, then one of another
// server: it starts at once and shows; the silent server's pictures fail
// at their own time-out, whatever else came meanwhile.
TEST_F(PictureLoadsTest, ASilentServerDelaysAQuickPictureElsewhereByLessThanASecond) {
    peers::PlatformServer silent;
    ASSERT_TRUE(silent.start());
    silent.route("GET", "/img/*", peers::Reply::stall());
    server.route("GET", "/img/quick.jpg", peers::Reply::text(peers::ImageRoutes::photoJpeg(), "image/jpeg"));
    ui::ImageLoadQueue::resetFigures();
    std::vector<std::shared_ptr<CCImageView>> stalled;
    for (int i = 0; i < 8; ++i)
        stalled.push_back(show(silent.baseUrl() + "img/" + std::to_string(i) + ".jpg", {4 + 39.0 * i, 10, 36, 36}));
    ASSERT_TRUE(silent.waitForRequests(ui::ImageLoadQueue::kInFlight));
    auto quick = show(url("img/quick.jpg"), {10, 100, 60, 60});
    const double waited = startedAfter(*quick, 1.0);
    EXPECT_GE(waited, 0);
    EXPECT_LE(waited, 1.0);
    EXPECT_NE(quick->image(), nullptr);
    EXPECT_LE(ui::ImageLoadQueue::mostBytesInFlight(), ui::ImageLoadQueue::kBytesInFlight);

    // The silent server's: each fails by its own time-out, none shows.
    ASSERT_TRUE(t::advanceUntil([&] {
        for (const auto& v : stalled)
            if (v->isLoading()) return false;
        return true;
    }, 4 * CCImageView::kTimeout, 0.5));
    for (const auto& v : stalled) EXPECT_FALSE(v->isLoadEnded());
    silent.stop();
}

// Eight servers of four large pictures each, all on screen: each fetch
// counts its first part until its headers announce its length, so all
// start at once within the app's bound, whatever the number of servers;
// the count never passes its bound, every picture shows and each is asked once.
TEST_F(PictureLoadsTest, PicturesFromEightServersCountNoMoreBytesInFlightThanTheBound) {
    CCImageCache::setBound(std::uint64_t(256) << 20);
    const std::string big = peers::ImageRoutes::photoJpeg() + std::string(std::size_t(2) << 20, '\0');
    std::vector<std::unique_ptr<peers::PlatformServer>> servers;
    for (int s = 0; s < 8; ++s) {
        servers.push_back(std::make_unique<peers::PlatformServer>());
        ASSERT_TRUE(servers.back()->start());
        servers.back()->route("GET", "/img/*", peers::Reply::text(big, "image/jpeg"));
    }
    ui::ImageLoadQueue::resetFigures();
    std::vector<std::shared_ptr<CCImageView>> views;
    for (int s = 0; s < 8; ++s)
        for (int i = 0; i < 4; ++i)
            views.push_back(show(servers[std::size_t(s)]->baseUrl() + "img/" + std::to_string(i) + ".jpg",
                                 {4 + 39.0 * s, 10 + 39.0 * i, 36, 36}));
    EXPECT_EQ(ui::ImageLoadQueue::inFlightCount(), ui::ImageLoadQueue::kBytesInFlight / ui::ImageLoadQueue::kFirstBytes);
    EXPECT_LE(ui::ImageLoadQueue::bytesInFlight(), ui::ImageLoadQueue::kBytesInFlight);
    ASSERT_TRUE(t::pumpUntil([&] {
        for (const auto& v : views)
            if (!v->isLoadEnded()) return false;
        return true;
    }, 60));
    EXPECT_LE(ui::ImageLoadQueue::mostBytesInFlight(), ui::ImageLoadQueue::kBytesInFlight);
    EXPECT_LE(ui::ImageLoadQueue::mostBytesHeld(), ui::ImageLoadQueue::kWaitingBytes);
    EXPECT_EQ(ui::ImageLoadQueue::bytesInFlight(), 0u);
    for (const auto& v : views) EXPECT_NE(v->image(), nullptr) << v->imageUrl();
    for (const auto& server : servers) {
        EXPECT_EQ(server->requestCount(), 4u) << server->baseUrl();
        server->stop();
    }
}

// Four pictures of a server that never answers, then a quick one of the
// same server: it takes the place of a fetch that brought nothing for a
// few seconds; the stalled fetch runs on and fails at its own time-out.
TEST_F(PictureLoadsTest, AStalledFetchLeavesItsPlaceToTheNextPictureOfItsServer) {
    server.route("GET", "/img/silent-*", peers::Reply::stall());
    server.route("GET", "/img/quick.jpg", peers::Reply::text(peers::ImageRoutes::photoJpeg(), "image/jpeg"));
    std::vector<std::shared_ptr<CCImageView>> stalled;
    for (int i = 0; i < 4; ++i)
        stalled.push_back(show(url("img/silent-" + std::to_string(i) + ".jpg"), {4 + 39.0 * i, 10, 36, 36}));
    ASSERT_TRUE(server.waitForRequests(4));
    auto quick = show(url("img/quick.jpg"), {10, 100, 60, 60});
    const double waited = startedAfter(*quick, ui::ImageLoadQueue::kStalled + 1);
    EXPECT_GE(waited, 0);
    EXPECT_LE(waited, ui::ImageLoadQueue::kStalled + ui::ImageLoadQueue::kLookEvery + 0.1);
    EXPECT_EQ(server.requestsTo("/img/silent-*").size(), 4u);  // none asked twice
    ASSERT_TRUE(t::advanceUntil([&] { return !stalled[0]->isLoading(); }, CCImageView::kTimeout, 0.5));
    EXPECT_FALSE(stalled[0]->isLoadEnded());
    server.release();
}

// Four pictures of a screen that another covers while their server says
// nothing: a picture of the same server on the covering screen starts at
// once; the covered one whose place it took asks again once seen.
TEST_F(PictureLoadsTest, PicturesUnderACoveringScreenLeaveTheirPlacesToPicturesInSight) {
    server.route("GET", "/img/silent-*", peers::Reply::stall());
    server.route("GET", "/img/quick.jpg", peers::Reply::text(peers::ImageRoutes::photoJpeg(), "image/jpeg"));
    auto below = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    window->addSubview(below);
    std::vector<std::shared_ptr<CCImageView>> covered;
    for (int i = 0; i < 4; ++i)
        covered.push_back(show(url("img/silent-" + std::to_string(i) + ".jpg"), {4 + 39.0 * i, 10, 36, 36}, below));
    ASSERT_TRUE(server.waitForRequests(4));
    below->removeFromSuperview();  // the next screen is pushed over it
    auto quick = show(url("img/quick.jpg"), {10, 100, 60, 60});
    const double waited = startedAfter(*quick, 1.0);
    EXPECT_GE(waited, 0);
    EXPECT_LE(waited, 0.1);
    int waiting = 0;
    for (const auto& v : covered) waiting += v->isWaitingForScreen();
    EXPECT_EQ(waiting, 1);

    // Back on screen: the quick one's place is free, and the one that gave its place up asks again.
    quick->removeFromSuperview();
    window->addSubview(below);
    t::pump();
    ASSERT_TRUE(server.waitForRequests(6));
    EXPECT_EQ(server.requestsTo("/img/silent-*").size(), 5u);
    for (const auto& v : covered) EXPECT_FALSE(v->isWaitingForScreen());
    server.release();
}

// 200 distinct pictures of 256 KiB, eight views at a time, through a cache
// bounded to 4 MiB: the folder never holds more, the latest pictures stay
// and the first ones went; a picture still cached shows with no request.
TEST_F(PictureLoadsTest, TheCacheStaysWithinItsBoundOver200DistinctLargePictures) {
    CCImageCache::setBound(std::uint64_t(4) << 20);
    const std::string picture = peers::ImageRoutes::photoJpeg() + std::string(std::size_t(256) << 10, '\0');
    server.route("GET", "/img/large-*.jpg", peers::Reply::text(picture, "image/jpeg"));
    auto address = [&](int i) { return url("img/large-" + std::to_string(i) + ".jpg"); };
    std::uint64_t most = 0;
    for (int first = 0; first < 200; first += 8) {
        std::vector<std::shared_ptr<CCImageView>> views;
        for (int i = first; i < first + 8; ++i) views.push_back(show(address(i), {4 + 39.0 * (i - first), 10, 36, 36}));
        ASSERT_TRUE(t::pumpUntil([&] {
            for (const auto& v : views)
                if (v->isLoading()) return false;
            return true;
        }, 30)) << first;
        for (const auto& v : views) ASSERT_TRUE(v->isLoadEnded()) << first;
        ASSERT_TRUE(t::pumpUntil([] { return ui::ImageDecoder::pending() == 0; }));
        most = std::max(most, cacheBytes());
        for (const auto& v : views) v->removeFromSuperview();
    }
    EXPECT_LE(most, CCImageCache::bound());
    std::size_t files = 0;
    EXPECT_GT(cacheBytes(&files), CCImageCache::bound() / 2);
    EXPECT_LT(files, 200u / 8);
    EXPECT_TRUE(os::FileManager::fileExists(CCImageView::cachePathFor(address(199))));
    EXPECT_FALSE(os::FileManager::fileExists(CCImageView::cachePathFor(address(0))));

    const std::size_t asked = server.requestCount();
    auto again = show(address(198), {10, 100, 36, 36});
    ASSERT_TRUE(t::pumpUntil([&] { return again->isLoadEnded(); }));
    EXPECT_EQ(server.requestCount(), asked);
}

// Six views on screen fetch 20 MB pictures while the decoder is held: four
// are fetched; three keep their bytes for the decoder (60 MB), the fourth
// would pass 64 MB and waits in a file. Let go, all six show, each file of
// a picture becomes its cache file and no waiting file is left.
TEST_F(PictureLoadsTest, BytesPastTheBoundWaitInAFileAndEveryPictureShows) {
    CCImageCache::setBound(std::uint64_t(256) << 20);  // all six stay cached
    const std::string big = peers::ImageRoutes::photoJpeg() + std::string(std::size_t(20) << 20, '\0');
    server.route("GET", "/img/big-*.jpg", peers::Reply::text(big, "image/jpeg"));
    std::vector<std::shared_ptr<CCImageView>> views;
    for (int i = 0; i < 6; ++i) {
        views.push_back(std::make_shared<CCImageView>(ui::Rect(10 + 50 * i, 10, 40, 40), 2));
        window->addSubview(views.back());
    }
    ui::ImageDecoder::hold();
    ui::ImageLoadQueue::resetFigures();
    const std::size_t heapBefore = heap_in_use();
    for (int i = 0; i < 6; ++i) views[std::size_t(i)]->startLoadNet(url("img/big-" + std::to_string(i) + ".jpg"));
    // Three jobs wait for the decoder with their bytes, the fourth with its file.
    ASSERT_TRUE(t::pumpUntil([&] {
        return ui::ImageLoadQueue::bytesHeld() == 3 * big.size() && ui::ImageDecoder::pending() == 4;
    }));
    EXPECT_EQ(waitingFiles().size(), 1u);
    t::pump();
    // Two wait for a place; four came each in two parts: its first and the rest.
    EXPECT_EQ(server.requestCount(), 8u);
    EXPECT_EQ(ui::ImageLoadQueue::inFlightCount(), 4u);
    EXPECT_TRUE(views[4]->isWaitingForScreen());
    // What the process holds: the three pictures' bytes, not the fourth's.
    const std::size_t grown = heap_in_use() - std::min(heap_in_use(), heapBefore);
    EXPECT_LT(grown, 3 * big.size() + big.size() / 2) << grown;

    ui::ImageDecoder::release();
    ASSERT_TRUE(t::pumpUntil([&] {
        for (const auto& v : views)
            if (!v->isLoadEnded()) return false;
        return true;
    }));
    EXPECT_EQ(server.requestCount(), 12u);
    EXPECT_LE(ui::ImageLoadQueue::mostBytesHeld(), ui::ImageLoadQueue::kWaitingBytes);
    EXPECT_LE(ui::ImageLoadQueue::mostInFlight(), ui::ImageLoadQueue::kInFlight);
    EXPECT_EQ(ui::ImageLoadQueue::bytesHeld(), 0u);
    for (int i = 0; i < 6; ++i) {
        auto cached = os::FileManager::fileSize(CCImageView::cachePathFor(url("img/big-" + std::to_string(i) + ".jpg")));
        ASSERT_TRUE(cached.ok()) << i;
        EXPECT_EQ(*cached, big.size()) << i;
        EXPECT_NE(views[std::size_t(i)]->image(), nullptr) << i;
    }
    EXPECT_TRUE(waitingFiles().empty());
}

// A view stopped while its bytes wait in a file leaves no file behind, and
// its place goes to the next view.
TEST_F(PictureLoadsTest, AStoppedViewsWaitingFileIsRemoved) {
    const std::string big = peers::ImageRoutes::photoJpeg() + std::string(std::size_t(30) << 20, '\0');
    server.route("GET", "/img/big-*.jpg", peers::Reply::text(big, "image/jpeg"));
    std::vector<std::shared_ptr<CCImageView>> views;
    for (int i = 0; i < 5; ++i) {
        views.push_back(std::make_shared<CCImageView>(ui::Rect(10 + 50 * i, 10, 40, 40), 2));
        window->addSubview(views.back());
    }
    ui::ImageDecoder::hold();
    for (int i = 0; i < 5; ++i) views[std::size_t(i)]->startLoadNet(url("img/big-" + std::to_string(i) + ".jpg"));
    // Two hold 60 MB; the other two in flight wait in files.
    ASSERT_TRUE(t::pumpUntil([&] { return waitingFiles().size() == 2; }));
    for (auto& v : views)
        if (!v->isWaitingForScreen() && v->isLoading()) v->stopLoad();
    ui::ImageDecoder::release();
    ASSERT_TRUE(t::pumpUntil([&] { return views[4]->isLoadEnded(); }));
    ASSERT_TRUE(t::pumpUntil([&] { return ui::ImageDecoder::pending() == 0 && waitingFiles().empty(); }));
    EXPECT_EQ(ui::ImageLoadQueue::inFlightCount(), 0u);
}

// Servers at a pace, their time the loop's: the clock moves in steps of
// 0.05 s, each step letting the replies due by then arrive and show.
struct PacedServers {
    std::vector<std::unique_ptr<peers::PlatformServer>> servers;
    std::vector<std::unique_ptr<peers::PacedPictures>> paces;

    peers::PlatformServer& add(peers::PacedPictures::Pace pace, std::string body) {
        servers.push_back(std::make_unique<peers::PlatformServer>());
        EXPECT_TRUE(servers.back()->start());
        paces.push_back(std::make_unique<peers::PacedPictures>(*servers.back(), pace, std::move(body)));
        paces.back()->tick(os::RunLoop::main().now());
        return *servers.back();
    }
    void step() {
        t::advance(0.05);
        for (auto& p : paces) p->tick(os::RunLoop::main().now());
        // Settled: every transfer still running waits for a slow answer not due.
        t::pumpUntil([&] {
            std::size_t waiting = 0;
            for (auto& p : paces) waiting += p->waiting();
            return std::size_t(os::HttpConnection::transfersRunning()) <= waiting && ui::ImageDecoder::pending() == 0;
        }, 5);
        t::pump();
    }
    ~PacedServers() {
        paces.clear();
        for (auto& s : servers) s->stop();
    }
};

// A quick server's picture beside four of a server at each pace: it starts
// at most 0.5 s after it is asked, and shows; the paced server's pictures
// hold back only their own.
TEST_F(PictureLoadsTest, AQuickPictureWaitsAtMostHalfASecondBesideAServerAtAnyPace) {
    using Pace = peers::PacedPictures::Pace;
    const std::string big = peers::ImageRoutes::photoJpeg() + std::string(std::size_t(1) << 20, '\0');
    for (Pace pace : {Pace::Quick, Pace::Silent, Pace::Trickling, Pace::SlowToAnswer}) {
        PacedServers paced;
        peers::PlatformServer& other = paced.add(pace, big);
        peers::PlatformServer& quickServer = paced.add(Pace::Quick, peers::ImageRoutes::photoJpeg());
        std::vector<std::shared_ptr<CCImageView>> slow;
        for (int i = 0; i < 4; ++i)
            slow.push_back(show(other.baseUrl() + "img/" + std::to_string(i) + ".jpg", {4 + 39.0 * i, 10, 36, 36}));
        ASSERT_TRUE(other.waitForRequests(4)) << peers::PacedPictures::name(pace);
        for (int i = 0; i < 4; ++i) paced.step();  // the paced replies under way
        auto quick = show(quickServer.baseUrl() + "img/quick.jpg", {10, 100, 60, 60});
        const double asked = os::RunLoop::main().now();
        while (quick->isWaitingForScreen() && os::RunLoop::main().now() - asked < 2) paced.step();
        EXPECT_LE(os::RunLoop::main().now() - asked, 0.5 + 1e-9) << peers::PacedPictures::name(pace);
        ASSERT_TRUE(t::pumpUntil([&] { return quick->isLoadEnded(); }, 20)) << peers::PacedPictures::name(pace);
        EXPECT_NE(quick->image(), nullptr);
        EXPECT_LE(ui::ImageLoadQueue::mostBytesInFlight(), ui::ImageLoadQueue::kBytesInFlight);
        for (auto& v : slow) v->stopLoad();
        quick->stopLoad();
    }
}

// 32 thumbnails from eight servers that answer 0.6 s after each request:
// each asked once, and all shown in at most half the time the same
// thumbnails take from one such server (whose four places take them four
// at a time).
TEST_F(PictureLoadsTest, ThumbnailsOfEightSlowServersComeInOneRequestEachAndInHalfTheTimeOfOne) {
    using Pace = peers::PacedPictures::Pace;
    auto showAll = [&](int serverCount, std::size_t* requests) {
        PacedServers paced;
        for (int s = 0; s < serverCount; ++s) paced.add(Pace::SlowToAnswer, peers::ImageRoutes::photoJpeg());
        std::vector<std::shared_ptr<CCImageView>> views;
        for (int i = 0; i < 32; ++i) {
            auto& server = *paced.servers[std::size_t(i % serverCount)];
            views.push_back(show(server.baseUrl() + "img/t" + std::to_string(i) + ".jpg",
                                 {4 + 39.0 * (i % 8), 10 + 39.0 * (i / 8), 36, 36}));
        }
        const double asked = os::RunLoop::main().now();
        auto allShown = [&] {
            for (const auto& v : views)
                if (!v->isLoadEnded()) return false;
            return true;
        };
        while (!allShown() && os::RunLoop::main().now() - asked < 30) paced.step();
        EXPECT_TRUE(allShown()) << serverCount;
        *requests = 0;
        for (auto& s : paced.servers) *requests += s->requestCount();
        return os::RunLoop::main().now() - asked;
    };
    std::size_t oneRequests = 0, eightRequests = 0;
    const double one = showAll(1, &oneRequests);
    const double eight = showAll(8, &eightRequests);
    EXPECT_EQ(oneRequests, 32u);
    EXPECT_EQ(eightRequests, 32u);
    EXPECT_LE(eight, one / 2) << "one server " << one << " s, eight " << eight << " s";
    std::printf("32 slow thumbnails: one server %.2f s, eight servers %.2f s (loop time)\n", one, eight);
}

}  // namespace
