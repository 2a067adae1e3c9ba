/*
 * Checks a panel that grows and shrinks by the height of its content when its bar is tapped, and
 * then the filter forms built on it. A tap flips the hidden flag, the button's selected state and
 * the panel's height together, and the delegate hears of it once they have changed. FilterScreen
 * depends on that order: it reads the panel's new bottom edge to move the column titles and the
 * list below it. The last two tests also write pictures of the screens in their open and closed
 * states.
 */
#include "controls/CCUITool.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "controls/CCButton.h"
#include "controls/CCRadioGroup.h"
#include "controls/CCSimpleTableViewCellContent.h"
#include "controls/CCTableView.h"
#include "ui/TableViewCell.h"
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
    // Reads the panel inside the callback, so each pair holds what the panel looked like at the
    // moment of the report. If it were told before the change, the pair would carry the old height
    // and the test would fail.
    void toggleAction(CCToggleView* v) override { seen.emplace_back(v->isSubViewHidden(), v->frame().height()); }
};

TEST(CCToggleViewTest, HeightsFollowTheContentThroughTaps) {
    struct Case {
        const char* what;
        double bar, content;
        bool visible;
        std::vector<double> heights;  // at creation, then after each tap
    };
    // The first height is the one at creation, so {30, 230, 30, 230} means three taps. With an
    // empty content the height stays at 30 throughout, yet the hidden flag still flips and each
    // tap is still reported.
    const Case cases[] = {
        {"closed: bar only, then bar + content", 30, 200, false, {30, 230, 30, 230}},
        {"open at once, no report", 30, 200, true, {230, 30, 230}},
        {"a taller bar", 44, 120, false, {44, 164, 44}},
        {"an empty content", 30, 0, true, {30, 30, 30}},
    };
    for (const auto& c : cases) {
        t::TestWindow w;
        // The content starts at an odd place, (7, 99), to show that the panel moves it to x 0
        // directly under the bar and keeps only its size.
        auto content = std::make_shared<ui::View>(Rect(7, 99, 320, c.content));
        // The frame passed in gives the bar's height alone. A panel created open adds the content
        // to it at once: 30 + 200 = 230.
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
            // A panel that starts open is open again after an even number of taps, and one that
            // starts closed is open after an odd number: with visible true, tap 1 closes it and
            // tap 2 opens it.
            bool shown = c.visible ? (i % 2 == 0) : (i % 2 == 1);
            EXPECT_EQ(panel->isSubViewHidden(), !shown) << c.what << " tap " << i;
            EXPECT_EQ(panel->toggleButton()->isSelected(), shown) << c.what << " tap " << i;
            // One tap makes exactly one report. This is an ASSERT because back() on an empty
            // vector below would be undefined.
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
    // The content grows from 100 to 150 while the panel is closed. The next tap gives 30 + 150 =
    // 180, so the height is read at the tap and not kept from creation. No delegate is set in this
    // test, so its taps also run the path on which nobody is told.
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
    // Two taps have left the panel closed, which is why the normal title showed just before. This
    // third tap selects the button, and its title changes with the state.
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
    // Open from the start, the panel is 30 + 150 = 180 points high. The form's last control ends
    // at 116 + 30 = 146, so it fits inside the content.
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

// A list screen's filter: the panel over the column titles and the list;
// opening and closing the panel moves the list.
struct FilterScreen : CCToggleViewDelegate, ui::TableViewDataSource, ui::TableViewDelegate {
    std::shared_ptr<CCToggleView> panel;
    std::shared_ptr<ui::View> titles;
    std::shared_ptr<CCTableView> table;
    nlohmann::json rows = nlohmann::json::array();
    // Relies on being called after the panel has its new height. Opened over a 120-point form the
    // panel ends at 150, so the titles go to 150 and the table to 172 with 480 - 150 - 22 = 308
    // points to fill. Closed, the same sums give 30, 52 and 428. The table takes its frame through
    // resetFrame, so that it remembers the new room and still fits its height to the rows.
    void toggleAction(CCToggleView* v) override {
        double top = v->frame().maxY();
        titles->setFrame(Rect(0, top, 320, 22));
        table->resetFrame(Rect(0, top + 22, 320, 480 - top - 22));
    }
    int numberOfRowsInSection(ui::TableView*, int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override {
        auto cell = tv->dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "row");
            cell->contentView().addSubview(std::make_shared<CCSimpleTableViewCellContent>(
                Rect(0, 0, 320, 40), std::vector<std::string>{"unit", "kind", "time"},
                std::vector<double>{110, 70, 138}));
        }
        static_cast<CCSimpleTableViewCellContent*>(cell->contentView().subviews()[0].get())->reset(rows[ip.row]);
        return cell;
    }
};

TEST(CCToggleViewTest, FilterPanelOverAListShot) {
    t::TestWindow w;
    w->setBackgroundColor(ui::Color::whiteColor());
    FilterScreen screen;
    auto form = std::make_shared<ui::View>(Rect(0, 0, 320, 120));
    auto c1 = std::make_shared<CCLabel>(Rect(10, 8, 80, 30));
    c1->setText("中    心：");
    form->addSubview(c1);
    auto centre = std::make_shared<CCComboBox>(Rect(90, 8, 220, 30));
    centre->setDataArray({"全部", "广州市消防支队"});
    form->addSubview(centre);
    auto c2 = std::make_shared<CCLabel>(Rect(10, 44, 80, 30));
    c2->setText("时间段：");
    form->addSubview(c2);
    auto period = std::make_shared<CCRadioGroup>(Rect(90, 46, 220, 30), std::vector<std::string>{"一月", "半年", "一年"}, 0);
    period->checkIndex(0);
    form->addSubview(period);
    form->addSubview(std::make_shared<CCButton>(Rect(110, 82, 100, 30), CCButton::Blue, "查询"));
    screen.panel = std::make_shared<CCToggleView>(Rect(0, 0, 320, 30), form, false);
    screen.panel->setToggleTitle("点击展开查询条件", S::Normal);
    screen.panel->setToggleTitle("查询条件", S::Selected);
    screen.panel->setToggleTitleColor(ui::Color::fromRGB255(60, 60, 60), S::Normal);
    screen.panel->setSubViewBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    // toggleAction uses titles and table, which are only made further down. That works because
    // neither creating the panel nor setting its delegate makes a report; the first one comes with
    // the tap near the end.
    screen.panel->setDelegate(&screen);
    screen.titles = CCUITool::getTableViewTitleView({"单位", "类别", "时间"}, {110, 70, 138});
    // Puts the titles under the closed 30-point bar by hand, since no toggle has happened yet.
    // This frame and the table's below match what toggleAction works out for a closed panel.
    screen.titles->setFrame(Rect(0, 30, 320, 22));
    screen.table = std::make_shared<CCTableView>(Rect(0, 52, 320, 428), ui::TableView::Style::Plain);
    screen.table->setRowHeight(40);
    screen.table->setDataSource(&screen);
    screen.table->setDelegate(&screen);
    const char* units[] = {"天河区体育中心", "越秀区人民医院", "海珠区万达广场", "白云区机场仓库"};
    const char* kinds[] = {"火警", "故障", "误报", "火警"};
    for (int i = 0; i < 6; ++i)
        screen.rows.push_back({{"unit", units[i % 4]}, {"kind", kinds[i % 4]}, {"time", "2026-12-1" + std::to_string(i) + " 09:3" + std::to_string(i)}});
    // The panel is added last and so lies over the titles and the list.
    w->addSubview(screen.table);
    w->addSubview(screen.titles);
    w->addSubview(screen.panel);
    screen.table->reloadData(true);
    // 6 rows of 40 points need 240, less than the 428 available now and the 308 left once the
    // panel is open, so toggling moves the table without changing its height.
    EXPECT_EQ(screen.table->frame(), Rect(0, 52, 320, 240));
    t::writeShot(w.window(), "filter-panel-closed", 2.0, testsupport::shotsDir());
    ASSERT_TRUE(t::tap(screen.panel->toggleButton()));
    EXPECT_EQ(screen.titles->frame().y(), 150);
    EXPECT_EQ(screen.table->frame(), Rect(0, 172, 320, 240));
    t::writeShot(w.window(), "filter-panel-open", 2.0, testsupport::shotsDir());
}

}  // namespace
