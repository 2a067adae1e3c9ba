// The marquee label: a text that fits stands still; a longer one scrolls
// with the run loop's clock, one pass per scroll duration.
#include "os/RunLoop.h"
#include "ui/Image.h"
#include "ui/MarqueeLabel.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"
#include "testsupport/Paths.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;
namespace t = ui::testing;

const char* const kLong = "第三章 建筑防火设计规范与消防设施的设置要求及其检查方法";

// Columns of the label's area that hold dark pixels (the text's ink).
std::vector<bool> inkColumns(Window& w, const Rect& r) {
    auto img = w.snapshot(1.0);
    std::vector<bool> ink;
    for (int x = int(r.x()); x < int(r.maxX()); ++x) {
        bool any = false;
        for (int y = int(r.y()); y < int(r.maxY()) && !any; ++y) any = img->pixel(x, y).red() < 0.5;
        ink.push_back(any);
    }
    return ink;
}

TEST(UiMarqueeLabel, AFittingTextStandsStillALongOneScrollsWithTheClock) {
    t::TestWindow w;
    auto fits = std::make_shared<MarqueeLabel>(Rect(10, 40, 300, 40), 8.0, 10);
    fits->setFont(Font("Arial", 14));
    fits->setText("第三章");
    auto scrolls = std::make_shared<MarqueeLabel>(Rect(10, 100, 150, 40), 8.0, 10);
    scrolls->setFont(Font("Arial", 14));
    scrolls->setText(kLong);
    w->addSubview(fits);
    w->addSubview(scrolls);
    t::pump();

    EXPECT_FALSE(fits->isScrolling());
    EXPECT_TRUE(scrolls->isScrolling());
    EXPECT_GT(scrolls->passLength(), 150);
    auto stillBefore = inkColumns(w.window(), fits->frame());
    auto movingBefore = inkColumns(w.window(), scrolls->frame());
    EXPECT_EQ(scrolls->scrollOffset(), 0);

    struct Step {
        double advance;   // seconds of loop time from the pass's start
        double fraction;  // of a pass moved
    } steps[] = {{2.0, 0.25}, {4.0, 0.5}, {7.0, 0.875}, {10.0, 0.25}};  // the second pass from 8 s
    double now = 0;
    for (const auto& s : steps) {
        t::advance(s.advance - now);
        now = s.advance;
        EXPECT_EQ(fits->scrollOffset(), 0) << s.advance;
        EXPECT_NEAR(scrolls->scrollOffset(), -s.fraction * scrolls->passLength(), 0.5) << s.advance;
    }
    t::advance(2.0);  // 12 s: half a pass, the picture has moved
    EXPECT_EQ(inkColumns(w.window(), fits->frame()), stillBefore);
    EXPECT_NE(inkColumns(w.window(), scrolls->frame()), movingBefore);
    t::writeShot(w.window(), "ui_marquee_label", 2.0, testsupport::shotsDir());

    // A new text starts its pass again; a label widened to fit it stops.
    scrolls->setText(std::string(kLong) + "。");
    EXPECT_EQ(scrolls->scrollOffset(), 0);
    t::advance(1.0);
    EXPECT_LT(scrolls->scrollOffset(), 0);
    scrolls->setFrame(Rect(0, 100, 2000, 40));
    EXPECT_FALSE(scrolls->isScrolling());
    EXPECT_EQ(scrolls->scrollOffset(), 0);
}

TEST(UiMarqueeLabel, TheFadeLeavesTheEdgesPaleWhileScrolling) {
    t::TestWindow w;
    auto label = std::make_shared<MarqueeLabel>(Rect(0, 0, 160, 30), 8.0, 10);
    label->setFont(Font("Arial", 14));
    label->setText("■■■■■■■■■■■■■■■■■■■■■■■■■■■■");  // ink everywhere along the line
    w->addSubview(label);
    t::advance(0.3);
    auto img = w->snapshot(1.0);
    auto darkest = [&](int x) {
        double d = 1;
        for (int y = 0; y < 30; ++y) d = std::min(d, img->pixel(x, y).red());
        return d;
    };
    EXPECT_LT(darkest(80), 0.3);   // the middle is full ink
    EXPECT_GT(darkest(0), 0.8);    // the outer edges fade to nothing
    EXPECT_GT(darkest(159), 0.8);
}

}  // namespace
