// The picture loads of views: started only for views on screen, a few at a
// time, in the order asked; the rest as they are scrolled into sight.
#include "os/RunLoop.h"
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
    EXPECT_FALSE(b->holdBytes(11));  // past the bound: nothing counted
    EXPECT_TRUE(b->holdBytes(10));
    EXPECT_EQ(ImageLoadQueue::bytesHeld(), ImageLoadQueue::kWaitingBytes);
    a->end();
    EXPECT_EQ(ImageLoadQueue::bytesHeld(), before + 10);
    b.reset();
    EXPECT_EQ(ImageLoadQueue::bytesHeld(), before);
    EXPECT_FALSE(a->holdBytes(1));  // ended
}

}  // namespace
