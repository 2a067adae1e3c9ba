/*
 * Checks where tables, bars and layers end up and what they draw, by measuring frames and reading
 * pixels of rendered pictures. The first two tests put controllers into a test window, pump so
 * that the pending layout is done, and only then measure. Settings feeds its own table as data
 * source and delegate and records the rows about to be displayed. The last test renders views
 * straight to images and steps an animation by advancing the clock. A picture holds the state at
 * the moment it was taken, so a changed layer needs a new one.
 */
#include "ui/Image.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/GraphicsContext.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Snapshot.h"
#include "ui/TabBarController.h"
#include "ui/TableView.h"
#include "ui/ScrollLayer.h"
#include "ui/TextLayer.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"
#include "testsupport/Paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui;
namespace t = ui::testing;

// Two groups of settings rows with titled headers, as a settings screen has.
class Settings : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    // Null until loadView has run; the test dereferences it only after the controller is in the
    // window and pumped.
    std::shared_ptr<TableView> table;
    // Indexed by section, then row. The outer size must match the 2 that
    // numberOfSectionsInTableView returns.
    std::vector<std::vector<std::string>> rows{{"推送列表", "声音", "振动"}, {"个人信息", "版本信息", "帮助"}};
    // One entry per willDisplayCell call, repeats included, so a row displayed twice would raise
    // the count.
    std::vector<IndexPath> displayed;
    void loadView() override {
        setView(std::make_shared<View>(Rect(0, 0, 320, 436)));
        table = std::make_shared<TableView>(view()->bounds(), TableView::Style::Grouped);
        table->setDataSource(this);
        table->setDelegate(this);
        table->setRowHeight(35);
        view()->addSubview(table);
    }
    int numberOfSectionsInTableView(TableView*) override { return 2; }
    int numberOfRowsInSection(TableView*, int s) override { return static_cast<int>(rows[s].size()); }
    std::string titleForHeaderInSection(TableView*, int s) override { return s == 0 ? "消息设置" : ""; }
    // Section 0 gets null here and so shows its title; section 1 has an empty title and supplies a
    // coloured view instead.
    std::shared_ptr<View> viewForHeaderInSection(TableView*, int s) override {
        if (s != 1) return nullptr;
        auto v = std::make_shared<View>();
        v->setBackgroundColor(Color(1, 1, 240 / 255.0, 1));
        return v;
    }
    // No value leaves the height to the table. Only section 1 fixes its own, at 15 points.
    std::optional<double> heightForHeaderInSection(TableView*, int s) override {
        if (s == 1) return 15.0;
        return std::nullopt;
    }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* tv, const IndexPath& ip) override {
        auto cell = tv->dequeueReusableCellWithIdentifier("setting");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCell::Style::Value1, "setting");
        cell->textLabel().setText(rows[ip.section][ip.row]);
        cell->textLabel().setFont(Font::systemFontOfSize(15));
        // Set for both sections, so the arrow never depends on which row a reused cell served
        // before.
        cell->setAccessoryType(ip.section == 1 ? TableViewCell::AccessoryType::DisclosureIndicator
                                               : TableViewCell::AccessoryType::None);
        if (ip.section == 1 && ip.row == 1) cell->detailTextLabel()->setText("1.0.3");
        return cell;
    }
    void willDisplayCell(TableView*, TableViewCell*, const IndexPath& ip) override { displayed.push_back(ip); }
};

TEST(UiLayoutTest, GroupedSectionsStackHeadersRowsAndFooters) {
    t::TestWindow w;
    auto settings = std::make_shared<Settings>();
    settings->setTitle("设置-帮助");
    auto nav = std::make_shared<NavigationController>(settings);
    nav->navigationBar().setBackgroundImage(Image::imageNamed("navigationbar_bg"));  // the app's bar
    w->setRootViewController(nav);
    t::pump();
    TableView& table = *settings->table;
    EXPECT_EQ(table.numberOfSections(), 2);
    Rect h0 = table.rectForHeaderInSection(0), h1 = table.rectForHeaderInSection(1);
    EXPECT_GT(h0.height(), 15);
    EXPECT_EQ(h1.height(), 15);
    Rect r00 = table.rectForRowAtIndexPath({0, 0});
    EXPECT_EQ(r00.y(), h0.maxY());
    EXPECT_EQ(table.rectForRowAtIndexPath({1, 0}).y(), h1.maxY());
    // Sections stack without a gap: the second header begins where the third row of section 0
    // ends, plus one footer height.
    EXPECT_EQ(h1.y(), table.rectForRowAtIndexPath({0, 2}).maxY() + table.sectionFooterHeight());
    // Six rows of 35 points take 210 of the table's 436, so both groups are displayed without
    // scrolling, once per row.
    EXPECT_EQ(settings->displayed.size(), 6u);
    EXPECT_NE(t::findByText("消息设置"), nullptr);
    EXPECT_NE(t::findByText("1.0.3"), nullptr);
    ASSERT_TRUE(t::selectRow(&table, {1, 2}));
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{1, 2}));
    EXPECT_FALSE(t::writeShot(w.window(), "ui_grouped_table", 2.0, testsupport::shotsDir()).empty());
}

TEST(UiLayoutTest, NavigationBarShowsItemsAndHidesTheBottomBarOfPushedScreens) {
    t::TestWindow w;
    auto page = std::make_shared<ViewController>();
    page->setTitle("火警");
    auto tabs = std::make_shared<TabBarController>();
    auto nav = std::make_shared<NavigationController>(page);
    tabs->setViewControllers({nav});
    w->setRootViewController(tabs);
    t::pump();
    EXPECT_FALSE(tabs->tabBar().isHidden());
    // The window's 480 points less 49 for the tab bar and 44 for the navigation bar leave 387.
    // Once the detail screen hides the tab bar, the navigation view gets the full 480.
    EXPECT_EQ(page->view()->frame().height(), 480 - 49 - 44);

    int taps = 0;
    auto detail = std::make_shared<ViewController>();
    detail->setTitle("详情");
    detail->setHidesBottomBarWhenPushed(true);
    detail->navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>("保存", BarButtonItem::Style::Done, [&](BarButtonItem*) { ++taps; }));
    nav->pushViewController(detail, false);
    t::pump();
    EXPECT_TRUE(tabs->tabBar().isHidden());
    EXPECT_EQ(nav->view()->frame().height(), 480);
    ASSERT_TRUE(t::tap(t::findByText("保存")));
    EXPECT_EQ(taps, 1);
    EXPECT_NE(nav->navigationBar().backButton()->superview(), nullptr);

    // A screen that hides the back button and puts its own in the bar.
    detail->navigationItem().setHidesBackButton(true);
    // The flag changed after the bar was laid out for this screen, so another layout is requested
    // and pumped before the back button is checked.
    nav->navigationBar().setNeedsLayout();
    t::pump();
    EXPECT_EQ(nav->navigationBar().backButton()->superview(), nullptr);
    // 30 points high at y 7, which leaves 7 above and below in the 44-point bar.
    auto own = std::make_shared<Button>(Rect(5, 7, 50, 30));
    own->setTitle("返回");
    own->addTarget(nullptr, [&](Control*) { nav->popViewController(true); }, ControlEvent::TouchUpInside);
    nav->navigationBar().addSubview(own);
    t::tap(own.get());
    // The pop is animated; the clock has to run before the top controller and the tab bar are
    // checked.
    t::advance(0.35);
    // Added to the bar directly rather than through a navigation item, so the test takes it out
    // itself.
    own->removeFromSuperview();
    EXPECT_EQ(nav->topViewController(), page.get());
    EXPECT_FALSE(tabs->tabBar().isHidden());

    nav->setNavigationBarHidden(true);
    t::pump();
    EXPECT_TRUE(nav->navigationBar().isHidden());
    EXPECT_EQ(page->view()->frame().y(), 0);
}

TEST(UiLayoutTest, LayersDrawBordersRoundedMasksTextAndTransforms) {
    auto box = std::make_shared<View>(Rect(0, 0, 100, 60));
    box->setBackgroundColor(Color::blueColor());
    box->layer().setCornerRadius(20);
    box->setClipsToBounds(true);
    auto text = std::make_shared<TextLayer>();
    text->setFrame(Rect(0, 20, 100, 20));
    text->setString("链接");
    text->setFontSize(14);
    text->setForegroundColor(Color::whiteColor());
    text->setAlignmentMode(TextAlignment::Center);
    box->layer().addSublayer(text);
    auto img = Snapshot::image(*box, 1);
    // The corner's circle is centred at (20, 20) with radius 20. This pixel is about 26 points
    // from that centre, so it is cut away.
    EXPECT_EQ(img->pixel(1, 1).alpha(), 0);           // cut by the rounded corner
    EXPECT_EQ(img->pixel(50, 5), Color::blueColor());  // inside
    bool white = false;
    // Searches the middle of the text layer's band. The blue ground has red 0 and the white glyphs
    // red 1, so a red above 0.9 can only be text.
    for (int x = 35; x < 65 && !white; ++x)
        for (int y = 20; y < 40 && !white; ++y) white = img->pixel(x, y).red() > 0.9;
    EXPECT_TRUE(white);  // the text layer's glyphs

    box->layer().setBorderWidth(2);
    box->layer().setBorderColor(Color::redColor());
    box->layer().setCornerRadius(0);
    img = Snapshot::image(*box, 1);
    // The 2-point border covers columns 0 and 1 on the left edge, halfway down.
    EXPECT_EQ(img->pixel(0, 30), Color::redColor());

    // A scrolling layer shows its text from the scroll position, cut at its edges.
    auto strip = std::make_shared<View>(Rect(0, 0, 60, 20));
    // White ground keeps red at 1, so ink() counts only the black glyphs.
    strip->setBackgroundColor(Color::whiteColor());
    auto scroller = std::make_shared<ScrollLayer>();
    scroller->setFrame(Rect(0, 0, 60, 20));
    auto marquee = std::make_shared<TextLayer>();
    marquee->setFrame(Rect(0, 0, 400, 20));
    marquee->setString("■■■■");
    marquee->setFontSize(14);
    marquee->setForegroundColor(Color::blackColor());
    scroller->addSublayer(marquee);
    strip->layer().addSublayer(scroller);
    // Takes a new picture on each call, so it sees the current scroll position.
    auto ink = [&] {
        auto pic = Snapshot::image(*strip, 1);
        int dark = 0;
        for (int x = 0; x < 60; ++x)
            for (int y = 0; y < 20; ++y) dark += pic->pixel(x, y).red() < 0.5;
        return dark;
    };
    EXPECT_GT(ink(), 50);
    // The window now shows 300 to 360 of the 400-point layer, far beyond four glyphs of size 14.
    scroller->scrollToPoint({300, 0});  // past the text: nothing shows
    EXPECT_EQ(ink(), 0);

    // A pop-up growing in from 1.3 times its size: drawn larger at first.
    t::TestWindow w;
    auto pop = std::make_shared<View>(Rect(110, 190, 100, 100));
    pop->setBackgroundColor(Color::blackColor());
    w->addSubview(pop);
    // Set outside the animation block, so this is the value the animation starts from.
    pop->setTransform(AffineTransform::scale(1.3, 1.3));
    pop->setAlpha(0);
    View::animate(0.35, [&] {
        pop->setTransform(AffineTransform::identity());
        pop->setAlpha(1);
    });
    t::advance(0.01);
    // After 0.01 of 0.35 seconds even a linear run has only come down to 1.3 - 0.3 / 35, about
    // 1.291.
    EXPECT_GT(pop->presentationTransform().a, 1.29);
    t::advance(0.34);
    auto shot = w->snapshot(1);
    EXPECT_EQ(shot->pixel(112, 192), Color::blackColor());
    // Scaled by 1.3 about its centre the box would span 95 to 225 across and 175 to 305 down,
    // covering this point. At its own size it starts at (110, 190), so white here shows that the
    // growth is over.
    EXPECT_EQ(shot->pixel(105, 185), Color::whiteColor());
}

}  // namespace
