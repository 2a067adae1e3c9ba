#include "Common/CCUITool.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "controls/CCButton.h"
#include "testsupport/Paths.h"
#include "ui/Image.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ui::Rect;
namespace t = ui::testing;
namespace S = ui::ControlState;

struct Toggles : CCToggleViewDelegate {
    std::vector<std::pair<bool, double>> seen;  // content hidden, panel height
    void toggleAction(CCToggleView* v) override { seen.emplace_back(v->isSubViewHidden(), v->frame().height()); }
};

TEST(CCToggleViewTest, HeightsFollowTheContentThroughTaps) {
    struct Case {
        const char* what;
        double bar, content;
        bool visible;
        std::vector<double> heights;  // at creation, then after each tap
    };
    const Case cases[] = {
        {"closed: bar only, then bar + content", 30, 200, false, {30, 230, 30, 230}},
        {"open at once, no report", 30, 200, true, {230, 30, 230}},
        {"a taller bar", 44, 120, false, {44, 164, 44}},
        {"an empty content", 30, 0, true, {30, 30, 30}},
    };
    for (const auto& c : cases) {
        t::TestWindow w;
        auto content = std::make_shared<ui::View>(Rect(7, 99, 320, c.content));
        auto panel = std::make_shared<CCToggleView>(Rect(0, 50, 320, c.bar), content, c.visible);
        w->addSubview(panel);
        Toggles toggles;
        panel->setDelegate(&toggles);
        EXPECT_EQ(panel->frame(), Rect(0, 50, 320, c.heights[0])) << c.what;
        EXPECT_EQ(panel->subViewFrame(), Rect(0, c.bar, 320, c.content)) << c.what << ": content under the bar";
        EXPECT_EQ(panel->isSubViewHidden(), !c.visible) << c.what;
        EXPECT_EQ(panel->toggleButton()->isSelected(), c.visible) << c.what;
        EXPECT_TRUE(toggles.seen.empty()) << c.what;
        for (std::size_t i = 1; i < c.heights.size(); ++i) {
            ASSERT_TRUE(t::tap(panel->toggleButton())) << c.what;
            EXPECT_EQ(panel->frame(), Rect(0, 50, 320, c.heights[i])) << c.what << " tap " << i;
            bool shown = c.visible ? (i % 2 == 0) : (i % 2 == 1);
            EXPECT_EQ(panel->isSubViewHidden(), !shown) << c.what << " tap " << i;
            EXPECT_EQ(panel->toggleButton()->isSelected(), shown) << c.what << " tap " << i;
            ASSERT_EQ(toggles.seen.size(), i) << c.what;
            EXPECT_EQ(toggles.seen.back(), std::make_pair(!shown, c.heights[i])) << c.what << ": told after the change";
        }
    }
}

TEST(CCToggleViewTest, LaterContentHeightAndNoDelegate) {
    t::TestWindow w;
    auto content = std::make_shared<ui::View>(Rect(0, 0, 320, 100));
    auto panel = std::make_shared<CCToggleView>(Rect(0, 0, 320, 30), content, false);
    w->addSubview(panel);
    content->setFrame(Rect(0, 30, 320, 150));
    ASSERT_TRUE(t::tap(panel->toggleButton()));
    EXPECT_EQ(panel->frame().height(), 180) << "the content's current height";
    ASSERT_TRUE(t::tap(panel->toggleButton()));
    EXPECT_EQ(panel->frame().height(), 30);
    EXPECT_EQ(panel->getSubView(), content.get());
    EXPECT_EQ(panel->toggleButton()->backgroundImageForState(S::Normal), ui::Image::imageNamed("toggle_normal"));
    EXPECT_EQ(panel->toggleButton()->backgroundImageForState(S::Selected), ui::Image::imageNamed("toggle_selected"));
    EXPECT_EQ(panel->toggleButton()->titleLabel().font(), ui::Font("Arial", 14));
    panel->setToggleTitle("点击查看报警部件信息", S::Normal);
    panel->setToggleTitle("报警部件信息", S::Selected);
    EXPECT_EQ(t::textOf(panel->toggleButton()), "点击查看报警部件信息");
    ASSERT_TRUE(t::tap(panel->toggleButton()));
    EXPECT_EQ(t::textOf(panel->toggleButton()), "报警部件信息");
}

// A filter panel as the list screens build it, open and closed.
TEST(CCToggleViewTest, FilterPanelShot) {
    t::TestWindow w;
    w->setBackgroundColor(ui::Color::whiteColor());
    auto form = std::make_shared<ui::View>(Rect(0, 0, 320, 150));
    auto addRow = [&](double y, const char* caption) {
        auto label = std::make_shared<CCLabel>(Rect(10, y, 80, 30));
        label->setText(caption);
        form->addSubview(label);
    };
    addRow(8, "中    心：");
    addRow(44, "状    态：");
    addRow(80, "关键字：");
    auto centre = std::make_shared<CCComboBox>(Rect(90, 8, 220, 30));
    centre->setDataArray({"全部", "广州市消防支队"});
    form->addSubview(centre);
    auto state = std::make_shared<CCComboBox>(Rect(90, 44, 220, 30));
    state->setDataArray({"未处理", "已处理"});
    form->addSubview(state);
    auto key = std::make_shared<TextField>(Rect(90, 80, 220, 30));
    key->setPlaceholder("单位名称");
    form->addSubview(key);
    auto query = std::make_shared<CCButton>(Rect(110, 116, 100, 30), CCButton::Blue, "查询");
    form->addSubview(query);
    auto panel = std::make_shared<CCToggleView>(Rect(0, 0, 320, 30), form, true);
    panel->setToggleTitle("点击展开查询条件", S::Normal);
    panel->setToggleTitle("查询条件", S::Selected);
    panel->setToggleTitleColor(ui::Color::fromRGB255(60, 60, 60), S::Normal);
    panel->setSubViewBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    w->addSubview(panel);
    EXPECT_EQ(panel->frame().height(), 180);
    t::writeShot(w.window(), "cctoggleview-open", 2.0, testsupport::shotsDir());
    t::tap(panel->toggleButton());
    t::writeShot(w.window(), "cctoggleview-closed", 2.0, testsupport::shotsDir());
}

}  // namespace
