// The picture loads of views: started only for views on screen, a few at a
// time, in the order asked; the rest as they are scrolled into sight.
#include "os/RunLoop.h"
#include "os/HttpConnection.h"
#include "peers/PlatformServer.h"
#include "ui/ImageLoadQueue.h"
#include "ui/ScrollView.h"
#include "ui/View.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ui;
namespace t = ui::testing;

// A column of 100 rows of 60 points in a scroll view of 400 points, each
// row asking for its picture when built (before it is on screen).
struct Column {
    static constexpr int kRows = 100;
    static constexpr double kRow = 60;
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect(0, 40, 320, 400));
    std::vector<std::shared_ptr<View>> rows;
    std::vector<std::shared_ptr<ImageLoadQueue::Load>> loads;
    std::vector<int> started;  // row numbers, in the order started

    Column() {
        scroll->setContentSize({320, kRows * kRow});
        for (int i = 0; i < kRows; ++i) {
            auto row = std::make_shared<View>(Rect(0, i * kRow, 320, kRow - 4));
            scroll->addSubview(row);
            rows.push_back(row);
            loads.push_back(ImageLoadQueue::enqueue(row, [this, i] { started.push_back(i); }));
        }
    }
    // Ends every load in flight, as their pictures come.
    void finishInFlight() {
        for (auto& l : loads)
            if (l && l->inFlight()) l->end();
        t::pump();
    }
    // Rows whose part of the scroll view's visible content is not empty.
    std::vector<int> rowsInSight() const {
        std::vector<int> out;
        Rect seen = scroll->bounds();
        for (int i = 0; i < kRows; ++i)
            if (rows[std::size_t(i)]->frame().intersects(seen)) out.push_back(i);
        return out;
    }
};

TEST(UiImageLoadQueueTest, OnlyViewsOnScreenStartAFewAtATimeAndTheRestAsTheyAreScrolledTo) {
    t::TestWindow w;
    ImageLoadQueue::resetFigures();
    Column c;
    t::pump();
    EXPECT_TRUE(c.started.empty());  // not in a window yet
    EXPECT_EQ(ImageLoadQueue::waitingCount(), std::size_t(Column::kRows));

    w->addSubview(c.scroll);
    t::pump();
    // Seven rows in sight (0 to 6), four places: the first four asked.
    EXPECT_EQ(c.started, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ImageLoadQueue::inFlightCount(), ImageLoadQueue::kInFlight);
    c.finishInFlight();
    EXPECT_EQ(c.started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    c.finishInFlight();
    EXPECT_EQ(c.started.size(), 7u);  // nothing below the screen

    // Scrolled a screen at a time to the end: each row starts once, when in
    // sight, and never more than four are in flight.
    std::vector<bool> seen(Column::kRows, false);
    for (int i : c.rowsInSight()) seen[std::size_t(i)] = true;
    while (c.scroll->contentOffset().y < c.scroll->maximumContentOffset().y) {
        c.scroll->setContentOffset(
            {0, std::min(c.scroll->contentOffset().y + 350, c.scroll->maximumContentOffset().y)});
        for (int i : c.rowsInSight()) seen[std::size_t(i)] = true;
        t::pump();
        for (int k = 0; k < 3; ++k) c.finishInFlight();
        for (int i : c.started) EXPECT_TRUE(seen[std::size_t(i)]) << "row " << i << " started out of sight";
    }
    EXPECT_EQ(c.started.size(), std::size_t(Column::kRows));
    std::vector<int> sorted = c.started;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(ImageLoadQueue::mostInFlight(), ImageLoadQueue::kInFlight);
    EXPECT_EQ(ImageLoadQueue::waitingCount(), 0u);
}

TEST(UiImageLoadQueueTest, HiddenCoveredOrDroppedViewsDoNotStartAndAnEndedLoadGivesItsPlaceOn) {
    t::TestWindow w;
    auto host = std::make_shared<View>(Rect(0, 0, 320, 480));
    w->addSubview(host);
    int started = 0;
    auto load = [&](const std::shared_ptr<View>& v) { return ImageLoadQueue::enqueue(v, [&] { ++started; }); };

    auto hidden = std::make_shared<View>(Rect(10, 10, 50, 50));
    hidden->setHidden(true);
    host->addSubview(hidden);
    auto outside = std::make_shared<View>(Rect(10, 600, 50, 50));  // below the window
    host->addSubview(outside);
    auto clipped = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto box = std::make_shared<View>(Rect(200, 200, 50, 50));
    box->setClipsToBounds(true);
    clipped->setFrame(Rect(60, 60, 20, 20));  // outside the clipping box's bounds
    box->addSubview(clipped);
    host->addSubview(box);
    auto hiddenLoad = load(hidden), outsideLoad = load(outside), clippedLoad = load(clipped);
    t::pump();
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(ImageLoadQueue::isOnScreen(*hidden));
    EXPECT_FALSE(ImageLoadQueue::isOnScreen(*outside));
    EXPECT_FALSE(ImageLoadQueue::isOnScreen(*clipped));

    // Shown, moved into the window, moved into its box: each starts.
    hidden->setHidden(false);
    t::pump();
    EXPECT_EQ(started, 1);
    outside->setFrame(Rect(10, 400, 50, 50));
    t::pump();
    EXPECT_EQ(started, 2);
    clipped->setFrame(Rect(10, 10, 20, 20));
    t::pump();
    EXPECT_EQ(started, 3);

    // Four in flight: a fifth waits; ending one (or dropping it) lets it go.
    auto fourth = std::make_shared<View>(Rect(100, 10, 20, 20));
    auto fifth = std::make_shared<View>(Rect(130, 10, 20, 20));
    host->addSubview(fourth);
    host->addSubview(fifth);
    auto fourthLoad = load(fourth);
    auto fifthLoad = load(fifth);
    t::pump();
    EXPECT_EQ(started, 4);
    EXPECT_TRUE(fifthLoad->waiting());
    hiddenLoad.reset();  // dropped: its place is free
    t::pump();
    EXPECT_EQ(started, 5);
    EXPECT_TRUE(fifthLoad->inFlight());

    // A load dropped while waiting never starts.
    auto sixth = std::make_shared<View>(Rect(160, 10, 20, 20));
    host->addSubview(sixth);
    auto sixthLoad = load(sixth);
    sixthLoad.reset();
    outsideLoad->end();
    t::pump();
    EXPECT_EQ(started, 5);
    EXPECT_EQ(ImageLoadQueue::waitingCount(), 0u);
    EXPECT_EQ(ImageLoadQueue::inFlightCount(), 3u);
}

TEST(UiImageLoadQueueTest, BytesForTheDecoderAreHeldOnlyWithinTheBound) {
    t::TestWindow w;
    auto v = std::make_shared<View>(Rect(0, 0, 20, 20));
    w->addSubview(v);
    auto a = ImageLoadQueue::enqueue(v, [] {});
    auto b = ImageLoadQueue::enqueue(v, [] {});
    ASSERT_TRUE(a->inFlight() && b->inFlight());
    const std::size_t before = ImageLoadQueue::bytesHeld();
    EXPECT_TRUE(a->holdBytes(ImageLoadQueue::kWaitingBytes - before - 10));
    const std::size_t inFlight = ImageLoadQueue::bytesInFlight();
    EXPECT_FALSE(b->holdBytes(11));  // past the bound: not held, yet in memory until let go
    EXPECT_EQ(ImageLoadQueue::bytesInFlight(), inFlight + 11);
    EXPECT_TRUE(b->holdBytes(10));
    EXPECT_EQ(ImageLoadQueue::bytesHeld(), ImageLoadQueue::kWaitingBytes);
    EXPECT_EQ(ImageLoadQueue::bytesInFlight(), inFlight + 10);
    a->end();
    EXPECT_EQ(ImageLoadQueue::bytesHeld(), before + 10);
    b.reset();
    EXPECT_EQ(ImageLoadQueue::bytesHeld(), before);
    EXPECT_FALSE(a->holdBytes(1));  // ended
    EXPECT_EQ(ImageLoadQueue::bytesInFlight(), inFlight - (ImageLoadQueue::kWaitingBytes - before - 10));
}

// Six servers of five views each, every load counting the room of a fetch
// of a quarter of the app's bytes: four start, whatever the servers; a
// reply smaller than its room, or bytes let go, make room for the next
// view asked that fits; a load that fetches nothing is never held back.
TEST(UiImageLoadQueueTest, TheBytesInFlightAreBoundedInTheWholeAppWhateverTheServers) {
    t::TestWindow w;
    ImageLoadQueue::resetFigures();
    const std::size_t room = ImageLoadQueue::kBytesInFlight / 4;
    std::vector<std::shared_ptr<View>> views;
    std::vector<std::shared_ptr<ImageLoadQueue::Load>> loads;
    std::vector<int> started;
    for (int s = 0; s < 6; ++s)
        for (int i = 0; i < 5; ++i) {
            const int n = s * 5 + i;
            views.push_back(std::make_shared<View>(Rect(10 * i, 10 * s, 8, 8)));
            w->addSubview(views.back());
            ImageLoadQueue::Fetching fetching;
            fetching.bytes = room;
            loads.push_back(ImageLoadQueue::enqueue(views.back(), "host" + std::to_string(s) + ":80",
                                                    [&started, n] { started.push_back(n); }, std::move(fetching)));
        }
    t::pump();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ImageLoadQueue::bytesInFlight(), ImageLoadQueue::kBytesInFlight);

    struct Step {
        int load;
        std::size_t keeps;  // its reply's bytes (held for the decoder), or what it keeps
        bool ends;
        std::vector<int> then;  // the loads started so far
    } steps[] = {
        {0, room / 2, false, {0, 1, 2, 3}},        // half a room free: none fits
        {1, room / 2, false, {0, 1, 2, 3, 5}},     // a room: server 1's first (server 0's places are full)
        {2, 0, false, {0, 1, 2, 3, 5, 6}},         // written aside: its room goes to server 1's next
        {2, 0, true, {0, 1, 2, 3, 5, 6}},          // ended: a place of server 0 free, but no room
        {5, 0, true, {0, 1, 2, 3, 5, 6, 4}},       // a room: server 0's fifth, asked first
    };
    for (const Step& s : steps) {
        if (s.ends)
            loads[std::size_t(s.load)]->end();
        else if (s.keeps)
            EXPECT_TRUE(loads[std::size_t(s.load)]->holdBytes(s.keeps)) << s.load;
        else
            loads[std::size_t(s.load)]->keepBytes(0);
        t::pump();
        EXPECT_EQ(started, s.then) << s.load;
        EXPECT_LE(ImageLoadQueue::bytesInFlight(), ImageLoadQueue::kBytesInFlight) << s.load;
    }

    // A load that fetches nothing starts beside the full count.
    bool plain = false;
    auto other = std::make_shared<View>(Rect(200, 200, 8, 8));
    w->addSubview(other);
    auto load = ImageLoadQueue::enqueue(other, "host9:80", [&plain] { plain = true; });
    t::pump();
    EXPECT_TRUE(plain);
    EXPECT_LE(ImageLoadQueue::mostBytesInFlight(), ImageLoadQueue::kBytesInFlight);
    loads.clear();
    load.reset();
    EXPECT_EQ(ImageLoadQueue::bytesInFlight(), 0u);
    EXPECT_EQ(ImageLoadQueue::bytesHeld(), 0u);
}

}  // namespace

namespace {

using namespace ui;
namespace t = ui::testing;

TEST(UiImageLoadQueueTest, AnAddressesServerIsItsHostAndPort) {
    struct Case {
        const char* url;
        const char* place;
    } cases[] = {
        {"http://127.0.0.1:8080/img/a.jpg", "127.0.0.1:8080"},
        {"HTTP://Pictures.Example:81?x=1", "pictures.example:81"},
        {"http://pictures.example/a.jpg", "pictures.example:80"},
        {"https://pictures.example/a.jpg", "pictures.example:443"},
        {"http://user:pw@pictures.example:82/a", "pictures.example:82"},
        {"http://[::1]:83/a.jpg", "[::1]:83"},
        {"http://[::1]/a.jpg", "[::1]:80"},
        {"http://pictures.example:/a.jpg", "pictures.example:80"},
        {"/img/a.jpg", ""},
        {"http:///a.jpg", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageLoadQueue::placeOf(c.url), c.place) << c.url;
}

// Six servers of five views each, all on screen, asked server by server:
// four of each start, whatever the others hold (each server has places of
// its own); an ended load gives its place to its server's next view.
TEST(UiImageLoadQueueTest, EachServerHasItsOwnPlacesWithinTheAppsBound) {
    t::TestWindow w;
    std::vector<std::shared_ptr<View>> views;
    std::vector<std::shared_ptr<ImageLoadQueue::Load>> loads;
    std::vector<int> started;  // load numbers, in the order started
    for (int s = 0; s < 6; ++s)
        for (int i = 0; i < 5; ++i) {
            const int n = s * 5 + i;
            views.push_back(std::make_shared<View>(Rect(10 * i, 10 * s, 8, 8)));
            w->addSubview(views.back());
            loads.push_back(ImageLoadQueue::enqueue(views.back(), "host" + std::to_string(s) + ":80",
                                                    [&started, n] { started.push_back(n); }));
        }
    t::pump();
    std::vector<int> first;
    for (int s = 0; s < 6; ++s)
        for (int i = 0; i < 4; ++i) first.push_back(s * 5 + i);
    EXPECT_EQ(started, first);
    EXPECT_EQ(ImageLoadQueue::inFlightCount(), 24u);
    for (int s = 0; s < 6; ++s) EXPECT_EQ(ImageLoadQueue::inFlightCount("host" + std::to_string(s) + ":80"), 4u) << s;

    // Server 1's place goes to its own fifth view; server 4's to its own.
    loads[5]->end();
    t::pump();
    EXPECT_EQ(started.back(), 9);
    loads[20]->end();
    t::pump();
    EXPECT_EQ(started.back(), 24);
    EXPECT_EQ(started.size(), 26u);
    loads.clear();
    EXPECT_EQ(ImageLoadQueue::inFlightCount(), 0u);
    EXPECT_EQ(ImageLoadQueue::waitingCount(), 0u);
}

// Loads that fetch from a server that never answers, each stopped by its
// stop call as a picture view stops its download.
class UiImageLoadQueueFetchTest : public ::testing::Test {
protected:
    struct Fetch {
        std::shared_ptr<View> view;
        std::shared_ptr<ImageLoadQueue::Load> load;
        std::shared_ptr<os::HttpConnection> conn;
        int starts = 0, stops = 0;
    };

    static constexpr std::size_t kBig = std::size_t(2) << 20;

    UiImageLoadQueueFetchTest() {
        EXPECT_TRUE(server.start());
        server.route("GET", "/silent/*", peers::Reply::stall());
        server.route("GET", "/drip/*", peers::Reply::drip(peers::Reply::text(std::string(64, 'x'))));
        server.route("GET", "/dripbig/*", peers::Reply::drip(peers::Reply::text(std::string(kBig, 'x'))));
        host->addSubview(screen);
        w->addSubview(host);
    }
    ~UiImageLoadQueueFetchTest() override {
        for (auto& f : fetches)
            if (f->conn) f->conn->cancel();
        fetches.clear();
        server.stop();
    }

    // A view in `parent` whose load fetches from the silent server (or
    // from its dripping route), counting `room` bytes.
    Fetch& add(const std::shared_ptr<View>& parent, bool stops = true, std::size_t room = 0,
               const std::string& route = "silent/") {
        auto f = std::make_unique<Fetch>();
        Fetch* raw = f.get();
        const std::string url = server.baseUrl() + route + std::to_string(fetches.size());
        raw->view = std::make_shared<View>(Rect(10.0 * double(fetches.size()), 10, 8, 8));
        parent->addSubview(raw->view);
        ImageLoadQueue::Fetching fetching;
        fetching.bytes = room;
        fetching.current = [raw] { return raw->conn; };
        if (stops)
            fetching.stop = [raw] {
                ++raw->stops;
                raw->conn->cancel();
            };
        raw->load = ImageLoadQueue::enqueue(
            raw->view, server.hostPort(),
            [raw, url] {
                ++raw->starts;
                raw->conn = os::HttpConnection::get(url, 60, [](const os::HttpResponse&) {});
            },
            std::move(fetching));
        fetches.push_back(std::move(f));
        return *raw;
    }
    std::size_t running() const {
        std::size_t n = 0;
        for (const auto& f : fetches) n += f->conn && f->conn->isRunning();
        return n;
    }

    peers::PlatformServer server;
    t::TestWindow w;
    std::shared_ptr<View> host = std::make_shared<View>(Rect(0, 0, 320, 480));
    std::shared_ptr<View> screen = std::make_shared<View>(Rect(0, 0, 320, 240));
    std::vector<std::unique_ptr<Fetch>> fetches;
};

// Four fetches of a screen that another covers keep their places while
// nothing waits; a view in sight that waits takes one, and the fetch that
// gave it up starts again once its view is seen and a place is free.
TEST_F(UiImageLoadQueueFetchTest, AFetchForAViewOffScreenGivesItsPlaceToAViewInSight) {
    for (int i = 0; i < 4; ++i) add(screen);
    t::pump();
    ASSERT_EQ(ImageLoadQueue::inFlightCount(server.hostPort()), 4u);
    screen->removeFromSuperview();  // covered
    t::advance(1);
    EXPECT_EQ(ImageLoadQueue::inFlightCount(server.hostPort()), 4u);  // nothing waits: they go on
    EXPECT_EQ(running(), 4u);

    Fetch& seen = add(host);
    t::pump();
    EXPECT_EQ(seen.starts, 1);
    EXPECT_EQ(fetches[0]->stops, 1);  // the first asked gave its place up, and only it
    EXPECT_TRUE(fetches[0]->load->waiting());
    EXPECT_EQ(running(), 4u);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(fetches[std::size_t(i)]->stops, 0) << i;

    // Seen again, it waits for a place, and starts when one is free.
    host->addSubview(screen);
    t::pump();
    EXPECT_EQ(fetches[0]->starts, 1);
    seen.load->end();
    t::pump();
    EXPECT_EQ(fetches[0]->starts, 2);
    EXPECT_TRUE(fetches[0]->load->inFlight());
}

// Fetches on screen that bring nothing for kStalled seconds run on without
// their places while views wait, at most kInFlight of them for a server;
// with nothing waiting they keep their places.
TEST_F(UiImageLoadQueueFetchTest, AStalledFetchRunsOnWithoutItsPlaceWhileViewsWait) {
    for (int i = 0; i < 4; ++i) add(host);
    t::pump();
    t::advance(ImageLoadQueue::kStalled * 2);
    EXPECT_EQ(ImageLoadQueue::inFlightCount(server.hostPort()), 4u);
    EXPECT_EQ(ImageLoadQueue::runningOnCount(), 0u);

    const double asked = os::RunLoop::main().now();
    Fetch& next = add(host);
    t::pump();
    // The four stalled long ago: the next look lets one run on.
    ASSERT_TRUE(t::advanceUntil([&] { return next.starts == 1; }, ImageLoadQueue::kLookEvery + 0.1, 0.05));
    EXPECT_LE(os::RunLoop::main().now() - asked, ImageLoadQueue::kLookEvery + 0.1);
    EXPECT_EQ(ImageLoadQueue::runningOnCount(), 1u);
    EXPECT_EQ(running(), 5u);  // none was stopped

    // Eight more wait: the fresh fetch stalls in its turn; no more than four run on.
    for (int i = 0; i < 8; ++i) add(host);
    t::advance(ImageLoadQueue::kStalled * 4);
    EXPECT_EQ(ImageLoadQueue::runningOnCount(), ImageLoadQueue::kInFlight);
    EXPECT_EQ(ImageLoadQueue::inFlightCount(server.hostPort()), ImageLoadQueue::kInFlight);
    EXPECT_EQ(running(), 8u);
    int stops = 0;
    for (const auto& f : fetches) stops += f->stops;
    EXPECT_EQ(stops, 0);

    // A load that runs on ends as any load.
    for (auto& f : fetches)
        if (f->load->runsOnWithoutPlace()) f->load->end();
    EXPECT_EQ(ImageLoadQueue::runningOnCount(), 0u);
}

// Four fetches whose server sends nothing count all the app's bytes: a view of another server waits for bytes only until they
// have been quiet for kQuiet; then as many as it needs are stopped, their
// loads keeping their places, and fetch again once their bytes fit and no
// view waits for them. The count never passes the bound.
TEST_F(UiImageLoadQueueFetchTest, QuietFetchesAreStoppedForViewsOfOtherServersAndFetchAgainLater) {
    ImageLoadQueue::resetFigures();
    const std::size_t room = ImageLoadQueue::kBytesInFlight / 4;
    for (int i = 0; i < 4; ++i) add(host, true, room);
    t::pump();
    ASSERT_EQ(ImageLoadQueue::bytesInFlight(), ImageLoadQueue::kBytesInFlight);
    ASSERT_TRUE(server.waitForRequests(4));

    std::vector<std::shared_ptr<View>> others;
    std::vector<std::shared_ptr<ImageLoadQueue::Load>> loads;
    int started = 0;
    auto another = [&](int n) {
        others.push_back(std::make_shared<View>(Rect(10.0 * n, 100, 8, 8)));
        host->addSubview(others.back());
        ImageLoadQueue::Fetching fetching;
        fetching.bytes = room;
        loads.push_back(ImageLoadQueue::enqueue(others.back(), "elsewhere" + std::to_string(n) + ":80",
                                                [&started] { ++started; }, std::move(fetching)));
    };
    another(0);
    t::pump();
    EXPECT_EQ(started, 0);
    const double asked = os::RunLoop::main().now();
    ASSERT_TRUE(t::advanceUntil([&] { return started == 1; }, ImageLoadQueue::kQuiet + ImageLoadQueue::kLookEvery + 0.1,
                                0.05));
    EXPECT_LE(os::RunLoop::main().now() - asked, ImageLoadQueue::kQuiet + ImageLoadQueue::kLookEvery + 0.1);
    EXPECT_EQ(ImageLoadQueue::pausedCount(), 1u);  // only the room it needed
    // One that has been quiet long enough: their requests went in whatever
    // order and turn the loopback gave them.
    std::size_t first = fetches.size();
    for (std::size_t i = 0; i < fetches.size(); ++i)
        if (fetches[i]->stops == 1 && first == fetches.size()) first = i;
    ASSERT_LT(first, fetches.size());
    EXPECT_EQ(ImageLoadQueue::inFlightCount(server.hostPort()), 4u);
    EXPECT_EQ(running(), 3u);

    // The others are quiet by now: a second view takes the room of the next one at once.
    another(1);
    t::pump();
    // At once, or as soon as one that began late has been quiet long enough.
    ASSERT_TRUE(t::advanceUntil([&] { return started == 2; }, ImageLoadQueue::kQuiet + ImageLoadQueue::kLookEvery + 0.1,
                                0.05));
    EXPECT_EQ(ImageLoadQueue::pausedCount(), 2u);
    // One of the other three.
    std::size_t second = fetches.size();
    for (std::size_t i = 0; i < fetches.size(); ++i)
        if (i != first && fetches[i]->stops == 1) second = i;
    ASSERT_LT(second, fetches.size());
    for (std::size_t i = 0; i < fetches.size(); ++i)
        EXPECT_EQ(fetches[i]->stops, i == first || i == second ? 1 : 0) << i;

    // A room free goes to a view that waits before a stopped fetch; with
    // none waiting, the first stopped fetches again.
    another(2);
    loads[0]->end();
    t::pump();
    EXPECT_EQ(started, 3);
    EXPECT_EQ(fetches[first]->starts, 1);
    loads[1]->end();
    t::pump();
    EXPECT_EQ(fetches[first]->starts, 2);
    EXPECT_EQ(fetches[second]->starts, 1);
    EXPECT_TRUE(server.waitForRequests(5));
    EXPECT_EQ(ImageLoadQueue::pausedCount(), 1u);
    EXPECT_EQ(ImageLoadQueue::bytesInFlight(), ImageLoadQueue::kBytesInFlight);
    EXPECT_LE(ImageLoadQueue::mostBytesInFlight(), ImageLoadQueue::kBytesInFlight);
    // Ended, a load stopped so leaves no trace.
    fetches[second]->load->end();
    EXPECT_EQ(ImageLoadQueue::pausedCount(), 0u);
    loads.clear();
}

// Four fetches of one server, each counting a fetch's room, and a view of
// another server that needs all but a little less than the four rooms: a
// reply whose headers announce a short length counts that length at once,
// so the view starts at once; one that announces its room and then brings
// a byte every quarter second gives way as a silent one does, after kQuiet;
// so does the silent one. The count never passes its bound.
TEST_F(UiImageLoadQueueFetchTest, AFetchCountsWhatItsReplyAnnouncesAndASlowOneGivesWayLikeASilentOne) {
    const double quiet = ImageLoadQueue::kQuiet + ImageLoadQueue::kLookEvery + 0.1;
    struct Case {
        const char* route;
        std::size_t room;  // each fetch's
        double within;     // loop seconds the other view waits at most
        int stopped;       // fetches stopped for it
    } cases[] = {
        {"drip/", ImageLoadQueue::kBytesInFlight / 4, 0, 0},
        {"dripbig/", kBig, quiet, 1},
        {"silent/", kBig, quiet, 1},
    };
    for (const Case& c : cases) {
        ImageLoadQueue::resetFigures();
        for (int i = 0; i < 4; ++i) add(host, true, c.room, c.route);
        t::pump();
        ASSERT_TRUE(server.waitForRequests(4));
        // The headers are in (or the silent server has the requests): counted as they say.
        ASSERT_TRUE(t::pumpUntil([&] {
            return std::string(c.route) == "silent/" ||
                   ImageLoadQueue::bytesInFlight() == 4 * (std::string(c.route) == "drip/" ? 64 : kBig);
        }, 10)) << c.route;
        bool started = false;
        auto other = std::make_shared<View>(Rect(200, 200, 8, 8));
        host->addSubview(other);
        ImageLoadQueue::Fetching fetching;
        fetching.bytes = ImageLoadQueue::kBytesInFlight - 4 * kBig + 1;
        auto load = ImageLoadQueue::enqueue(other, "elsewhere:80", [&started] { started = true; }, std::move(fetching));
        const double asked = os::RunLoop::main().now();
        double dripped = asked;
        t::pump();
        ASSERT_TRUE(t::advanceUntil([&] {
            if (c.route != std::string("silent/") && os::RunLoop::main().now() - dripped >= 0.25) {
                server.release();  // a byte for each dripping reply
                dripped = os::RunLoop::main().now();
            }
            return started;
        }, quiet, 0.05)) << c.route;
        EXPECT_LE(os::RunLoop::main().now() - asked, c.within + 1e-9) << c.route;
        int stops = 0;
        for (const auto& f : fetches) stops += f->stops;
        EXPECT_EQ(stops, c.stopped) << c.route;
        EXPECT_EQ(ImageLoadQueue::pausedCount(), std::size_t(c.stopped)) << c.route;
        EXPECT_LE(ImageLoadQueue::mostBytesInFlight(), ImageLoadQueue::kBytesInFlight) << c.route;
        load.reset();
        for (auto& f : fetches) {
            if (f->conn) f->conn->cancel();
            f->load.reset();
        }
        fetches.clear();
        server.clearRequests();
        t::pump();
        EXPECT_EQ(ImageLoadQueue::bytesInFlight(), 0u) << c.route;
    }
}

}  // namespace
