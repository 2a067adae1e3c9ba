/*
 * Drives a CCTableView in a test window with touches and checks its height, its footer and its
 * requests for more rows, then checks the cell content that lays one record out in columns.
 * ListScreen stands at the centre: it feeds the table its rows, hands the scroll callbacks it
 * receives back to the table, and counts the refresh() calls. A load runs as a circle: the footer
 * asks, the test fills the rows, and reloadData ends the loading state. The cell content is judged
 * by its column texts and by the pixels it draws into a bitmap.
 */
#include "controls/CCUITool.h"
#include "controls/CCSimpleTableViewCellContent.h"
#include "controls/CCTableView.h"
#include "testsupport/Paths.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/Snapshot.h"
#include "ui/TableViewCell.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using ui::Rect;
namespace t = ui::testing;

const std::vector<std::string> kKeys = {"unit", "device", "time", "state"};
// Matched to kKeys by position. The widths add up to 317, and three 1-point gaps between the four
// columns bring the row to the full 320 points.
const std::vector<double> kWidths = {70, 90, 80, 77};

// A list screen's part: rows of records, the drag callbacks forwarded to
// the table, the load-more requests counted.
struct ListScreen : ui::TableViewDataSource, ui::TableViewDelegate, CCTableViewDelegate {
    std::shared_ptr<CCTableView> table;
    json rows = json::array();
    int refreshes = 0;
    explicit ListScreen(const Rect& frame) {
        table = std::make_shared<CCTableView>(frame, ui::TableView::Style::Plain);
        table->setRowHeight(40);
        table->setDataSource(this);
        table->setDelegate(this);
        table->setCcdelegate(this);
    }
    // Replaces the records only; the table shows them after the caller's next reloadData. The
    // texts cycle with different periods: record 3 gets the state "<null>", which the content
    // shows as an empty column, and record 12 gets the date 2026-12-12.
    void fill(int n) {
        rows = json::array();
        const char* states[] = {"未处理", "已确认", "误报", "<null>"};
        const char* units[] = {"天河中队", "越秀中队", "海珠中队", "白云中队", "番禺中队"};
        for (int i = 0; i < n; ++i)
            rows.push_back({{"unit", units[i % 5]},
                            {"device", i % 3 == 0 ? "报警控制器" : "感烟探测器"},
                            {"time", "2026-12-1" + std::to_string(i % 10) + " 10:05"},
                            {"state", states[i % 4]}});
    }
    int numberOfRowsInSection(ui::TableView*, int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override {
        auto cell = tv->dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "row");
            cell->contentView().addSubview(
                std::make_shared<CCSimpleTableViewCellContent>(Rect(0, 0, 320, 40), kKeys, kWidths));
        }
        // The cast is unchecked and relies on the content being the cell's first subview, added
        // once when the cell is made. The reset runs for reused cells too, which would otherwise
        // keep showing the record of the row they served before.
        static_cast<CCSimpleTableViewCellContent*>(cell->contentView().subviews()[0].get())->reset(rows[ip.row]);
        return cell;
    }
    // The screen holds the table's delegate slot, so the table learns of a drag through these
    // three forwards. Without them the footer could not follow a pull past the end of the list.
    void scrollViewWillBeginDragging(ui::ScrollView* s) override { table->scrollViewWillBeginDragging(s); }
    void scrollViewDidScroll(ui::ScrollView* s) override { table->scrollViewDidScroll(s); }
    void scrollViewDidEndDragging(ui::ScrollView* s, bool d) override { table->scrollViewDidEndDragging(s, d); }
    void refresh() override { ++refreshes; }
};

std::string footerText(CCTableView& table) { return table.footerButton()->titleForState(ui::ControlState::Normal); }

TEST(CCTableViewTest, HeightFitsTheRowsUpToTheRememberedFrame) {
    struct Case {
        int rows;
        double height;
    };
    // The height is 40 points a row, cut at the frame's 400: 3 rows give 120, 10 rows land exactly
    // on 400, and 20 rows would need 800 but stay at 400.
    const Case cases[] = {{3, 120}, {0, 0}, {10, 400}, {20, 400}};
    for (const auto& c : cases) {
        t::TestWindow w;
        ListScreen screen(Rect(0, 44, 320, 400));
        w->addSubview(screen.table);
        screen.fill(c.rows);
        screen.table->reloadData(true);
        EXPECT_EQ(screen.table->frame(), Rect(0, 44, 320, c.height)) << c.rows << " rows";
        // The footer's 35 points count as content but not as frame height: 3 rows make 155 points
        // of content in a 120-point table, so the footer has to be scrolled to.
        EXPECT_EQ(screen.table->contentSize().height, c.rows * 40 + 35) << c.rows << " rows: the footer follows";
    }
    // resetFrame on an empty table changes nothing, not even the remembered frame.
    t::TestWindow w;
    ListScreen screen(Rect(0, 44, 320, 400));
    w->addSubview(screen.table);
    screen.table->reloadData(true);
    screen.table->resetFrame(Rect(0, 200, 320, 100));
    EXPECT_EQ(screen.table->originalRect(), Rect(0, 44, 320, 400));
    screen.fill(3);
    screen.table->reloadData(true);
    EXPECT_EQ(screen.table->frame(), Rect(0, 44, 320, 120));
    // With rows present the new frame is remembered and the height is worked out again from the
    // rows: their 120 points are cut to 100 here, and the 370 points of the next reset give the
    // full 120 back.
    screen.table->resetFrame(Rect(0, 200, 320, 100));
    EXPECT_EQ(screen.table->frame(), Rect(0, 200, 320, 100));
    screen.table->resetFrame(Rect(0, 74, 320, 370));
    EXPECT_EQ(screen.table->frame(), Rect(0, 74, 320, 120));
}

TEST(CCTableViewTest, FooterStatesByTapAndByDrag) {
    t::TestWindow w;
    ListScreen screen(Rect(0, 0, 320, 400));
    w->addSubview(screen.table);
    CCTableView& table = *screen.table;
    EXPECT_EQ(table.ccState(), CCTableView::Loading) << "built loading, not running";
    EXPECT_FALSE(table.indicatorView()->isAnimating());
    EXPECT_EQ(screen.refreshes, 0);
    EXPECT_EQ(table.indicatorView()->frame(), Rect(55, 5, 25, 25));
    EXPECT_EQ(table.footerView()->frame(), Rect(0, 0, 320, 35));

    table.resetFooterView(true);
    EXPECT_EQ(screen.refreshes, 1);
    EXPECT_TRUE(table.indicatorView()->isAnimating());
    // Plays the answer to the request: the rows first, then reloadData(true), which ends the
    // loading state and enables the footer. In the other order the table would be measured by the
    // old rows.
    screen.fill(20);
    table.reloadData(true);
    EXPECT_EQ(footerText(table), "点击或滑动获取数据");
    EXPECT_FALSE(table.indicatorView()->isAnimating());
    EXPECT_TRUE(table.footerButton()->isEnabled());

    // content 835, visible 400: the end shows at offset 435.
    struct Step {
        const char* what;
        double startOffset;
        std::vector<double> fingerMoves;  // finger y deltas from the start (negative: up)
        bool release;
        int state;
        const char* text;
        int refreshes;
    };
    // The steps share one table, so their order matters and refreshes is a running total. Past the
    // end the list moves half as far as the finger: 52 points up give 26 and 40 give 20, so the
    // arming threshold lies between those two. The first step's finger also travels far enough to
    // pass the end, but its drag began at offset 300, short of the 435 where the end shows.
    const Step steps[] = {
        {"a drag from above the end never arms", 300, {-100, -400, -600}, true, 0, "点击或滑动获取数据", 1},
        {"26 points past the end arms", 435, {-52}, false, 1, "松开获取数据", 1},
        // (letting go of the armed list above loaded once more)
        {"back to 20 points past: idle again", 435, {-52, -40}, false, 0, "点击或滑动获取数据", 2},
        {"released while armed: loading", 435, {-60}, true, 2, "获取数据中，请稍候......", 3},
    };
    for (const auto& s : steps) {
        if (table.ccState() == CCTableView::Loading) table.reloadData(true);
        table.setContentOffset({0, s.startOffset});
        ui::Point start{160, 300};
        w->touchBegan(start);
        // Each leg is measured from the start point, not from where the finger last was: the
        // second leg of {-52, -40} jumps back to 10 points up and then goes on to 20, 30 and 40.
        for (double dy : s.fingerMoves)
            for (int k = 1; k <= 4; ++k) w->touchMoved({160, start.y + dy * k / 4});
        if (s.release) w->touchEnded({160, start.y + s.fingerMoves.back()});
        EXPECT_EQ(table.ccState(), s.state) << s.what;
        EXPECT_EQ(footerText(table), s.text) << s.what;
        EXPECT_EQ(screen.refreshes, s.refreshes) << s.what << " offset " << table.contentOffset().y;
        // A step without release is checked while the finger is still down. Lifting it here ends
        // the touch for the next step, and on an armed list it also loads, which is why the total
        // goes from 1 to 2 between the second and third steps.
        if (!s.release) w->touchEnded({160, start.y + s.fingerMoves.back()});
        t::advance(1.0);
    }
    // Armed or loading: the footer is disabled and a tap does nothing.
    EXPECT_FALSE(table.footerButton()->isEnabled());
    // Called straight on the table and not through its disabled button, so it is the table's own
    // state that has to refuse the load.
    table.click();
    EXPECT_EQ(screen.refreshes, 3);
    table.reloadData(true);
    table.setContentOffset({0, 435});
    t::pump();
    ASSERT_TRUE(t::tap(table.footerButton()));
    EXPECT_EQ(screen.refreshes, 4) << "a tap when idle loads once";
    EXPECT_EQ(table.ccState(), CCTableView::Loading);

    // No more pages: the footer goes; pulls do nothing; resetFooterView brings it back.
    table.reloadData(false);
    EXPECT_EQ(table.tableFooterView(), nullptr);
    EXPECT_FALSE(table.indicatorView()->isAnimating());
    t::pump();
    EXPECT_EQ(table.contentSize().height, 800);
    // 400 is the end of the list without its footer, so this 100-point pull starts at the end,
    // where a pull would arm the list if the footer were there.
    table.setContentOffset({0, 400});
    t::drag(&table, {160, 300}, {160, 200});
    t::advance(1.0);
    EXPECT_EQ(screen.refreshes, 4);
    table.resetFooterView(true);
    EXPECT_EQ(table.tableFooterView().get(), table.footerView());
    EXPECT_EQ(screen.refreshes, 5);
    table.resetFooterView(false);
    EXPECT_EQ(table.ccState(), CCTableView::Idle);
    EXPECT_EQ(screen.refreshes, 5);
}

TEST(CCSimpleTableViewCellContentTest, ColumnsAndTheirTexts) {
    CCSimpleTableViewCellContent row(Rect(0, 0, 320, 40), {"a", "b", "c"}, {80, 100, 140});
    EXPECT_FALSE(row.canDraw());
    EXPECT_EQ(row.columnX(0), 0);
    EXPECT_EQ(row.columnX(1), 81);
    // A column starts after the widths before it plus one point for each gap: 80 + 1 = 81, then 81
    // + 100 + 1 = 182.
    EXPECT_EQ(row.columnX(2), 182);
    struct Case {
        const char* what;
        json record;
        int flavour;  // 0 reset, 1 special, 2 colour
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"values by key", {{"a", "天河"}, {"b", "烟感"}, {"c", "2026-12-12"}}, 0, {"天河", "烟感", "2026-12-12"}},
        {"null, <null> and missing are empty", {{"a", nullptr}, {"b", "<null>"}}, 0, {"", "", ""}},
        {"numbers as their text", {{"a", 12}, {"b", 1.5}, {"c", "x"}}, 0, {"12", "1.5", "x"}},
        {"待提交 shows in column 1", {{"a", "u"}, {"b", "x"}, {"Status", "待提交"}}, 1, {"u", "待提交", ""}},
        {"any other status keeps column 1", {{"a", "u"}, {"b", "x"}, {"Status", "已提交"}}, 1, {"u", "x", ""}},
        {"a record that is not an object", json::array({1, 2}), 0, {"", "", ""}},
        {"colour flag changes no text", {{"a", "u"}}, 2, {"u", "", ""}},
    };
    // One row object goes through all the cases, so a reset also has to clear what the one before
    // it left: the second case expects three empty texts right after the first has filled all
    // three columns.
    for (const auto& c : cases) {
        // The type of the second argument picks the overload: a json value brings in the rule by
        // which the Status 待提交 replaces column 1's own "x", and a std::uint8_t sets the colour
        // flag.
        if (c.flavour == 1)
            row.reset(c.record, json());
        else if (c.flavour == 2)
            row.reset(c.record, std::uint8_t{3});
        else
            row.reset(c.record);
        EXPECT_TRUE(row.canDraw());
        for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(row.columnText(i), c.texts[i]) << c.what << " " << i;
    }
    // Reads the flag left by the last case in the table, so the colour case has to stay last for
    // this to hold.
    EXPECT_EQ(row.colorsFlag(), 3);
}

TEST(CCSimpleTableViewCellContentTest, ListValuesWrapOntoTwoWholeLinesInAFortyPointRow) {
    // As the alarm list shows them: 80-point columns in a 40-point row.
    auto row = std::make_shared<CCSimpleTableViewCellContent>(
        Rect(0, 0, 320, 40), std::vector<std::string>{"no", "time", "unit", "kind"}, std::vector<double>{80, 80, 80, 77});
    row->reset(json{{"no", "HJ20261212000001"}, {"time", "2026-12-12 08:30:00"}, {"unit", "城东商业广场消防中心"},
                    {"kind", "火警"}});
    auto ctx = ui::GraphicsContext::createBitmap({320, 40}, 2.0);
    {
        ui::GraphicsContext::Scope scope(ctx.get());
        row->drawHierarchy(*ctx);
    }
    auto img = ctx->makeImage();
    // Ink rows of a column (points), and whether each ink row has ink.
    auto inkRows = [&](double x0, double w) {
        // 40 points at scale 2 make 80 pixel rows. Alpha can stand for ink because the text is
        // drawn on a transparent ground; an opaque background would turn each row into ink.
        std::vector<bool> rows(80, false);
        for (int y = 0; y < 80; ++y)
            for (int x = static_cast<int>(x0 * 2); x < static_cast<int>((x0 + w) * 2); ++x)
                if (img->pixel(x, y).alpha() > 0.5) rows[y] = true;
        return rows;
    };
    const double columns[][2] = {{0, 80}, {81, 80}, {162, 80}};
    for (const auto& c : columns) {
        auto rows = inkRows(c[0], c[1]);
        int top = -1, bottom = -1, gaps = 0;
        for (int y = 0; y < 80; ++y)
            if (rows[y]) {
                // The first ink row sets top; a later one counts as a gap when the row above it is
                // blank, so ink in rows 10–30 and 45–65 gives one gap. Ink in row 0 takes the
                // first branch, so y - 1 is never negative. Strokes within a character can add
                // gaps, hence the check for at least one.
                if (top < 0) top = y;
                else if (!rows[y - 1]) ++gaps;
                bottom = y;
            }
        ASSERT_GE(top, 0) << c[0];
        // Two lines, whole: a blank band between them, ink neither at the
        // row's top nor at its bottom, the pair centred.
        EXPECT_GE(gaps, 1) << "column at " << c[0] << " shows one line";
        EXPECT_GT(bottom - top, 2 * 20) << c[0];
        EXPECT_GT(top, 0) << c[0];
        EXPECT_LT(bottom, 79) << c[0];
        EXPECT_NEAR((top + bottom) / 2.0, 40, 6) << c[0];
    }
}

TEST(CCSimpleTableViewCellContentTest, LongTextsWrapCentredInTheirColumn) {
    auto row = std::make_shared<CCSimpleTableViewCellContent>(Rect(0, 0, 320, 60), std::vector<std::string>{"a", "b"},
                                                              std::vector<double>{80, 100});
    row->reset(json{{"a", "短"}, {"b", "广州市天河区体育西路消防站"}});
    auto ctx = ui::GraphicsContext::createBitmap({320, 60}, 1.0);
    {
        ui::GraphicsContext::Scope scope(ctx.get());
        row->drawHierarchy(*ctx);
    }
    auto img = ctx->makeImage();
    // Ink rows of column b (x 81..181): two lines, centred around y 30.
    int top = -1, bottom = -1, left = 1000, right = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 81; x < 181; ++x)
            if (img->pixel(x, y).alpha() > 0.5) {
                if (top < 0) top = y;
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(top, 0);
    EXPECT_GT(bottom - top, 25) << "wrapped onto two lines";
    EXPECT_NEAR((top + bottom) / 2.0, 30, 4);
    EXPECT_LT(right, 181) << "stays in its column";
    // Nothing drawn before the first reset.
    CCSimpleTableViewCellContent blank(Rect(0, 0, 100, 40), {"a"}, {100});
    auto ctx2 = ui::GraphicsContext::createBitmap({100, 40}, 1.0);
    blank.drawHierarchy(*ctx2);
    auto img2 = ctx2->makeImage();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_LT(img2->pixel(x, y).alpha(), 0.01);
}

TEST(CCTableViewTest, ListWithTitleBarShot) {
    t::TestWindow w;
    w->setBackgroundColor(ui::Color::whiteColor());
    auto titles = CCUITool::getTableViewTitleView({"单位", "设备", "时间", "状态"}, {70, 90, 80, 77});
    w->addSubview(titles);
    ListScreen screen(Rect(0, 22, 320, 458));
    w->addSubview(screen.table);
    screen.fill(4);
    screen.table->reloadData(true);
    // 4 rows and the footer make 195 points of content in a 160-point table, so 35 is the furthest
    // it scrolls. It pushes most of the first row up past the table's top edge, where it would
    // show if it were drawn over the title bar.
    screen.table->setContentOffset({0, 35});
    t::pump();
    auto near = [](ui::Color a, ui::Color b) {
        return std::fabs(a.red() - b.red()) < 0.02 && std::fabs(a.green() - b.green()) < 0.02 &&
               std::fabs(a.blue() - b.blue()) < 0.02;
    };
    // The title bar lies over the list: its cells and blue line are drawn
    // where they belong, and the scrolled rows start below it, not over it.
    auto shot = ui::Snapshot::image(w.window(), 2.0);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(near(shot->pixel(2 * 3, 2 * 2), ui::Color::fromRGB255(221, 225, 232)));
    EXPECT_TRUE(near(shot->pixel(2 * 70 + 1, 2 * 10), ui::Color::fromRGB255(153, 153, 153))) << "the gap after a column";
    for (double x : {5.0, 160.0, 315.0})
        EXPECT_TRUE(near(shot->pixel(static_cast<int>(2 * x), 2 * 21), ui::Color::fromRGB255(111, 165, 245))) << x;
    EXPECT_EQ(screen.table->frame().y(), titles->frame().maxY());
    EXPECT_EQ(screen.table->frame().height(), 4 * 40) << "a short list is as tall as its rows";
    ASSERT_FALSE(t::writeShot(w.window(), "cctableview-short-list", 2.0, testsupport::shotsDir()).empty());

    // A long list scrolled to its end shows the footer under the last row, then its loading state.
    screen.fill(14);
    screen.table->reloadData(true);
    screen.table->setContentOffset({0, screen.table->contentSize().height - screen.table->frame().height()});
    t::pump();
    EXPECT_EQ(screen.table->frame().height(), 458);
    EXPECT_TRUE(t::isOnScreen(screen.table->footerButton()));
    EXPECT_EQ(footerText(*screen.table), "点击或滑动获取数据");
    ASSERT_FALSE(t::writeShot(w.window(), "cctableview-footer", 2.0, testsupport::shotsDir()).empty());
    // Starts a load without a touch. The count of 1 after it also shows that neither the reloads
    // nor scrolling to the end by code asked for rows.
    screen.table->resetFooterView(true);
    EXPECT_EQ(footerText(*screen.table), "获取数据中，请稍候......");
    EXPECT_EQ(screen.refreshes, 1);
    ASSERT_FALSE(t::writeShot(w.window(), "cctableview-loading", 2.0, testsupport::shotsDir()).empty());
}

}  // namespace
