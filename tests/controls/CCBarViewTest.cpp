#include "controls/CCBarView.h"

#include <algorithm>
#include <cstdlib>
#include "controls/CCLabel.h"
#include "testsupport/Paths.h"
#include "ui/Image.h"
#include "ui/Snapshot.h"
#include "ui/TextLayout.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using ui::Rect;
namespace t = ui::testing;

const ui::Color kRed = ui::Color::fromRGB255(230, 60, 50);
const ui::Color kOrange = ui::Color::fromRGB255(245, 150, 40);

// The chart's own labels (the scale), top to bottom order as built: k = 0 … 11.
std::vector<CCLabel*> scaleLabels(CCBarView& chart) {
    std::vector<CCLabel*> out;
    for (const auto& v : chart.subviews())
        if (auto* l = dynamic_cast<CCLabel*>(v.get())) out.push_back(l);
    return out;
}

// Bars in the strip: plain views with a colour, in the order built.
std::vector<ui::View*> bars(CCBarView& chart) {
    std::vector<ui::View*> out;
    for (const auto& v : chart.scrollView()->subviews())
        if (!dynamic_cast<CCLabel*>(v.get())) out.push_back(v.get());
    return out;
}

std::vector<std::string> texts(const std::vector<CCLabel*>& labels) {
    std::vector<std::string> out;
    for (auto* l : labels) out.push_back(l->text());
    return out;
}

TEST(CCBarViewTest, GeometryOfStripScaleAndBars) {
    CCBarView chart(Rect(0, 0, 310, 300), {{json(0), json(100), json(50), json("25"), json(75)}, {10, 20, 30, 40, 60}},
                    {kRed, kOrange}, {"2014-11-01", "2014-11-02", "11-05", "2014-11", "x"});
    EXPECT_EQ(chart.scrollView()->frame(), Rect(30, 0, 280, 300));
    EXPECT_EQ(chart.scrollView()->contentSize(), (ui::Size{320, 300}));
    EXPECT_FALSE(chart.scrollView()->showsHorizontalScrollIndicator());
    EXPECT_EQ(chart.tick(), 22);
    EXPECT_EQ(chart.step(), 10);
    auto scale = scaleLabels(chart);
    ASSERT_EQ(scale.size(), 12u);
    // Label k is centred k ticks above the axis (y 261): "0" on the axis itself.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(scale[k]->frame(), Rect(5, 261 - 22 * k - 12.5, 25, 25)) << k;
    EXPECT_EQ(texts(scale), (std::vector<std::string>{"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100",
                                                      "110"}));
    // Group labels along the bottom of the strip.
    std::vector<CCLabel*> groups;
    for (const auto& v : chart.scrollView()->subviews())
        if (auto* l = dynamic_cast<CCLabel*>(v.get()); l && l->frame().y() == 270) groups.push_back(l);
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[1]->frame(), Rect(65, 270, 60, 25));
    EXPECT_EQ(texts(groups), (std::vector<std::string>{"11-01", "11-02", "11-05", "11", "x"}));
    // Bars stand on the axis and reach their value's tick: 100 is ten ticks of 22.
    auto b = bars(chart);
    ASSERT_EQ(b.size(), 10u);
    struct Bar {
        std::size_t index;
        Rect frame;
        ui::Color color;
    };
    const Bar expected[] = {
        {0, Rect(20, 260, 20, 1), kRed},           // 0: one point on the axis
        {1, Rect(80, 261 - 220, 20, 220), kRed},   // 100: label 10's height
        {2, Rect(140, 261 - 110, 20, 110), kRed},  // 50
        {3, Rect(200, 261 - 55, 20, 55), kRed},    // "25" as text
        {5, Rect(40, 261 - 22, 20, 22), kOrange},  // series 1 beside series 0: 10 is one tick
        {9, Rect(280, 261 - 132, 20, 132), kOrange},
    };
    for (const auto& e : expected) {
        EXPECT_NEAR(b[e.index]->frame().x(), e.frame.x(), 1e-9) << e.index;
        EXPECT_NEAR(b[e.index]->frame().y(), e.frame.y(), 1e-9) << e.index;
        EXPECT_NEAR(b[e.index]->frame().height(), e.frame.height(), 1e-9) << e.index;
        EXPECT_EQ(b[e.index]->frame().width(), 20);
        EXPECT_EQ(b[e.index]->backgroundColor(), e.color) << e.index;
    }
    // Each bar is topped by its value in its colour.
    auto* value = dynamic_cast<CCLabel*>(t::findByText("100", chart.scrollView()));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->frame(), Rect(80, 41 - 25, 20, 25));
    EXPECT_EQ(value->verticalAlignment(), CCLabel::Bottom);
    EXPECT_EQ(value->textColor(), kRed);
}

TEST(CCBarViewTest, TheScaleStepsInWholeNumbersAndBarsReachTheirValuesTick) {
    struct Case {
        const char* what;
        std::vector<std::vector<json>> series;
        std::vector<std::string> scale;  // labels 0, 1, 10, 11
    };
    const Case cases[] = {
        {"max 100", {{0, 100}}, {"0", "10", "100", "110"}},
        {"max 9: steps of 1, never 0.9", {{9, 3}}, {"0", "1", "10", "11"}},
        {"max 5 (task counts): no half steps", {{5, 3}, {0, 1}}, {"0", "1", "10", "11"}},
        {"max 37: steps of 4", {{37}, {12}}, {"0", "4", "40", "44"}},
        {"max 1", {{1, 0}}, {"0", "1", "10", "11"}},
        {"max 1234", {{"1234", 5}}, {"0", "124", "1240", "1364"}},
        {"all zero", {{0, 0}, {0}}, {"0", "1", "10", "11"}},
        {"no data", {}, {"0", "1", "10", "11"}},
        {"texts that are not numbers", {{"abc", "<null>"}}, {"0", "1", "10", "11"}},
        {"negative values do not lower the scale", {{-5, 20}}, {"0", "2", "20", "22"}},
    };
    for (const auto& c : cases) {
        CCBarView chart(Rect(0, 0, 310, 300), c.series, {kRed, kOrange}, {"a", "b"});
        auto s = texts(scaleLabels(chart));
        ASSERT_EQ(s.size(), 12u);
        EXPECT_EQ((std::vector<std::string>{s[0], s[1], s[10], s[11]}), c.scale) << c.what;
        // Every bar stands on the axis and ends at its value on the scale.
        std::size_t n = 0;
        for (const auto& series : c.series)
            for (const auto& v : series) {
                if (n >= bars(chart).size()) break;
                auto* b = bars(chart)[n++];
                long value = v.is_number() ? v.get<long>() : std::strtol(v.get<std::string>().c_str(), nullptr, 10);
                EXPECT_NEAR(b->frame().maxY(), 261, 1e-9) << c.what;
                EXPECT_NEAR(b->frame().height(), value > 0 ? std::max(1.0, value / chart.step() * chart.tick()) : 1, 1e-9) << c.what;
                EXPECT_LE(b->frame().height(), 10 * chart.tick()) << c.what;
            }
    }
    // A group without a value in a series gets no bar for it; values beyond the labels are not drawn.
    CCBarView sparse(Rect(0, 0, 310, 300), {{1, 2, 3}, {4}}, {kRed}, {"a", "b"});
    EXPECT_EQ(bars(sparse).size(), 3u);
    EXPECT_EQ(bars(sparse)[2]->backgroundColor(), ui::Color::grayColor()) << "a series without a colour is grey";
}

TEST(CCBarViewTest, ChartShot) {
    t::TestWindow w;
    w->setBackgroundColor(ui::Color::whiteColor());
    std::vector<json> checks, faults;
    std::vector<std::string> days;
    const int a[] = {12, 30, 27, 8, 41, 19, 33};
    const int faultCounts[] = {5, 9, 14, 3, 17, 6, 11};
    for (int i = 0; i < 7; ++i) {
        checks.emplace_back(a[i]);
        faults.emplace_back(std::to_string(faultCounts[i]));
        days.push_back("2015-03-1" + std::to_string(i));
    }
    auto title = std::make_shared<CCLabel>(Rect(10, 70, 300, 30));
    title->setText("监督检查统计（次）");
    w->addSubview(title);
    auto chart = std::make_shared<CCBarView>(Rect(0, 110, 320, 300), std::vector<std::vector<json>>{checks, faults},
                                             std::vector<ui::Color>{kRed, kOrange}, days);
    w->addSubview(chart);
    w->layoutIfNeeded();

    // What the picture is for: every bar drawn in its colour, as tall as its
    // value says, and every caption (values and days) inside the chart.
    auto shot = ui::Snapshot::image(w.window(), 2.0);
    ASSERT_TRUE(shot);
    ui::Rect strip = chart->scrollView()->convertRectToView(chart->scrollView()->bounds(), nullptr);
    auto b = bars(*chart);
    ASSERT_EQ(b.size(), 14u);
    // A value's height: its share of the scale's ticks.
    const double unit = chart->tick() / chart->step();
    for (std::size_t i = 0; i < b.size(); ++i) {
        int value = i < 7 ? a[i] : faultCounts[i - 7];
        ui::Rect bar = b[i]->convertRectToView(b[i]->bounds(), nullptr);
        if (bar.maxX() > strip.maxX()) continue;  // scrolled out of sight
        EXPECT_NEAR(b[i]->frame().height(), value * unit, 1e-6) << i;
        EXPECT_GE(bar.y(), strip.y()) << i;
        ui::Color drawn = shot->pixel(static_cast<int>(2 * bar.midX()), static_cast<int>(2 * (bar.maxY() - 1)));
        ui::Color colour = i < 7 ? kRed : kOrange;
        EXPECT_NEAR(drawn.red(), colour.red(), 0.01) << i;
        EXPECT_NEAR(drawn.green(), colour.green(), 0.01) << i;
        EXPECT_NEAR(drawn.blue(), colour.blue(), 0.01) << i;
    }
    for (const auto& v : chart->scrollView()->subviews()) {
        auto* caption = dynamic_cast<CCLabel*>(v.get());
        if (!caption || caption->text().empty()) continue;
        ui::Rect box = caption->convertRectToView(caption->bounds(), nullptr);
        if (box.maxX() > strip.maxX()) continue;
        // Value captions sit on their bar, aligned to the bottom of their box:
        // the text itself must stay below the strip's top.
        ui::Size text = ui::TextLayout::measure(caption->text(), caption->font(), box.width(), 0);
        double textTop = caption->verticalAlignment() == CCLabel::Bottom ? box.maxY() - text.height : box.y();
        EXPECT_GE(textTop, strip.y() - 0.5) << caption->text();
        EXPECT_LE(box.maxY(), strip.maxY()) << caption->text();
    }
    ASSERT_FALSE(t::writeShot(w.window(), "ccbarview", 2.0, testsupport::shotsDir()).empty());
}

}  // namespace
