/*
 * Checks the geometry, colours, fonts and pictures that the shared control builders hand out, by
 * building each control and reading its properties back. Sizes are first expected for a main
 * screen 320 wide, then for one 375 wide, which a scoped helper sets and puts back. The later
 * tests cover picture scaling, the navigation bar's background and the rotation rules, which
 * depend on a flag held by the one AppDelegate.
 */
#include "controls/CCUITool.h"
#include "controls/UINavigationBarCusttom.h"
#include "Common/UIViewControllerRotation.h"
#include "controls/CCLabel.h"
#include "shell/AppDelegate.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationItem.h"
#include "ui/Screen.h"
#include "ui/SegmentedControl.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Under LeakSanitizer: fontconfig, pango and glib keep their caches for the
// life of the process; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook by its fixed name. Each "leak:" line is a pattern, and a leak
    // whose allocation stack has a matching function, source file or module name is not reported.
    return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\n";
}

namespace {

using ui::Color;
using ui::Rect;

// Screens of another width for the calls that read the main screen's size.
struct ScreenWidth {
    // The old bounds are copied in the initialiser list, before the body changes them. The other
    // order would save the new width and leave it set for the tests that follow.
    explicit ScreenWidth(double w) : saved(ui::Screen::mainBounds()) { ui::Screen::setMainBounds(Rect(0, 0, w, 568)); }
    // Restoring in the destructor also covers a test that returns early from a failed ASSERT.
    ~ScreenWidth() { ui::Screen::setMainBounds(saved); }
    Rect saved;
};

TEST(CCUIToolTest, ColoursAreExactFractionsOf255) {
    // The expected values are written as the same divisions by 255.0, so they can be compared for
    // equality. A rounded decimal such as 0.988 for 252 would not match.
    EXPECT_EQ(CCUITool::getToggleSubViewDefaultColor(), Color(255 / 255.0, 252 / 255.0, 234 / 255.0, 1));
    EXPECT_EQ(CCUITool::getTableViewTitleTopColor(), Color(205 / 255.0, 104 / 255.0, 57 / 255.0, 1));
    EXPECT_EQ(CCUITool::getDefaultBorderColor(), CCUITool::getTableViewTitleTopColor());
    EXPECT_EQ(CCUITool::getDefaultTextColor(), Color::blackColor());
    EXPECT_EQ(CCUITool::getTableViewCellSelectedBackground()->backgroundColor(),
              CCUITool::getToggleSubViewDefaultColor());
    EXPECT_EQ(CCUITool::getDefaultFont(15).fontName(), "Arial");
    EXPECT_EQ(CCUITool::getDefaultFont(15).pointSize(), 15);
    auto attributes = CCUITool::getDefaultTextAttribute(13);
    EXPECT_EQ(attributes.color, Color::blackColor());
    EXPECT_EQ(attributes.font, ui::Font("Arial", 13));
    EXPECT_EQ(CCUITool::getDefaultHightForLabel(), 28);
}

TEST(CCUIToolTest, TitleBarPlacesColumnsWithOnePointGapsOverABlueLine) {
    ui::testing::TestWindow w;
    auto bar = CCUITool::getTableViewTitleView({"A", "B", "C"}, {100, 120, 99});
    // The height of 22 is the 20 of the cells plus the 2 of the line under them.
    EXPECT_EQ(bar->frame(), Rect(0, 0, 320, 22));
    EXPECT_EQ(bar->backgroundColor(), Color::fromRGB255(153, 153, 153));
    ASSERT_EQ(bar->subviews().size(), 4u);
    // Each column starts one point after the end of the one before: 0 + 100 + 1 = 101, then 101 +
    // 120 + 1 = 222.
    const double xs[] = {0, 101, 222};
    const double ws[] = {100, 120, 99};
    const char* texts[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        auto* cell = dynamic_cast<ui::Label*>(bar->subviews()[i].get());
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->frame(), Rect(xs[i], 0, ws[i], 20)) << i;
        EXPECT_EQ(cell->text(), texts[i]);
        EXPECT_EQ(cell->textAlignment(), ui::TextAlignment::Center);
        EXPECT_EQ(cell->backgroundColor(), Color::fromRGB255(221, 225, 232));
        EXPECT_EQ(cell->font(), ui::Font("Arial", 13));
    }
    auto& line = *bar->subviews()[3];
    EXPECT_EQ(line.frame(), Rect(0, 20, 320, 2));
    EXPECT_EQ(line.backgroundColor(), Color::fromRGB255(111, 165, 245));

    // Fewer widths than titles: the titles without a column are left out.
    auto shortBar = CCUITool::getTableViewTitleView({"A", "B", "C"}, {50});
    // One label for the single width, plus the line, which is there however few the columns are.
    EXPECT_EQ(shortBar->subviews().size(), 2u);
    EXPECT_TRUE(CCUITool::getTableViewTitleView({}, {}) != nullptr);

    // Declared only here, because the checks above expect a bar 320 wide; from this line to the
    // end of the test the screen is 375 wide.
    ScreenWidth wide(375);
    auto wideBar = CCUITool::getTableViewTitleView({"A"}, {100});
    EXPECT_EQ(wideBar->frame().width(), 375);
    EXPECT_EQ(wideBar->subviews().back()->frame().width(), 375);
}

TEST(CCUIToolTest, ThemeItemsFollowTheScreenWidth) {
    ui::testing::TestWindow w;
    auto fill = CCUITool::getThemeSegmented({"在线作业", "离线作业", "历史作业"}, true);
    auto plain = CCUITool::getThemeSegmented({"行业公告", "中心公告"}, false);
    // With the flag set the control ends 10 short of the right edge (320 - 60 - 10 = 250). Without
    // it the margin is 60 on both sides (320 - 120 = 200).
    EXPECT_EQ(fill->frame(), Rect(60, 4, 250, 36));
    EXPECT_EQ(plain->frame(), Rect(60, 4, 200, 36));
    EXPECT_EQ(fill->numberOfSegments(), 3);
    EXPECT_EQ(plain->titleForSegmentAtIndex(1), "中心公告");

    auto title = CCUITool::getThemeTitle("消防设施详情");
    EXPECT_EQ(title->frame(), Rect(60, 8, 200, 30));
    EXPECT_EQ(title->text(), "消防设施详情");
    EXPECT_EQ(title->style(), 1);
    EXPECT_EQ(title->verticalAlignment(), 1);
    EXPECT_EQ(title->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(title->font(), ui::Font("Arial", 18));

    auto right = CCUITool::getThemeRight(ui::Image::imageNamed("back_nor"), ui::Image::imageNamed("back_pre"));
    EXPECT_EQ(right->frame(), Rect(285, 7, 30, 30));

    // The same margins on a wider screen: 375 - 70 = 305 for the filled control, 375 - 120 = 255
    // for the title, and 375 - 35 = 340 as the left edge of the right button. A width fixed at 320
    // would fail here.
    ScreenWidth wide(375);
    EXPECT_EQ(CCUITool::getThemeSegmented({"a"}, true)->frame(), Rect(60, 4, 305, 36));
    EXPECT_EQ(CCUITool::getThemeTitle("t")->frame(), Rect(60, 8, 255, 30));
    EXPECT_EQ(CCUITool::getThemeRight(nullptr, nullptr)->frame(), Rect(340, 7, 30, 30));
}

TEST(CCUIToolTest, BackButtonsShowTheirPicturesAndHideTheItemsOwnBack) {
    ui::NavigationItem item;
    // The builder also changes the item it is given: it hides the item's own back button, so that
    // two of them are not shown side by side.
    auto back = CCUITool::getThemeBack(item);
    EXPECT_TRUE(item.hidesBackButton());
    EXPECT_EQ(back->frame(), Rect(5, 7, 50, 30));
    // Asserted first because a missing picture is null on both sides of the next comparison, which
    // would then pass without any picture.
    ASSERT_TRUE(back->imageForState(ui::ControlState::Normal));
    EXPECT_EQ(back->imageForState(ui::ControlState::Normal), ui::Image::imageNamed("back_nor"));
    EXPECT_EQ(back->imageForState(ui::ControlState::Highlighted), ui::Image::imageNamed("back_pre"));
    EXPECT_FALSE(back->adjustsImageWhenHighlighted());

    auto plain = CCUITool::getDefaultBackView(7);
    EXPECT_EQ(plain->tag(), 7);
    EXPECT_EQ(plain->frame(), Rect(0, 0, 35, 30));
    ASSERT_TRUE(plain->imageForState(ui::ControlState::Normal));
    EXPECT_EQ(plain->imageForState(ui::ControlState::Normal), ui::Image::imageNamed("btn_returns"));
    EXPECT_EQ(plain->imageForState(ui::ControlState::Highlighted), ui::Image::imageNamed("btn_returns"));

    auto label = CCUITool::getDefaultNavTitleLabel("标题");
    EXPECT_EQ(label->frame(), Rect(0, 0, 260, 44));
    EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(label->font(), ui::Font("Arial", 18));
}

TEST(CCUIToolTest, ScaledPicturesHaveExactlyTheAskedSizeAtScaleOne) {
    auto picture = ui::Image::create({100, 50}, 2.0, Color::redColor());
    auto half = CCUITool::imageScaledToHalf(picture);
    ASSERT_TRUE(half);
    // The factor is two fifths whatever the name says: 100 x 50 becomes 40 x 20. The scale drops
    // from 2 to 1, so pixels and points are the same number in the result.
    EXPECT_EQ(half->size(), (ui::Size{40, 20}));
    EXPECT_EQ(half->scale(), 1.0);
    EXPECT_EQ(half->pixelWidth(), 40);
    EXPECT_EQ(half->pixelHeight(), 20);
    // A pixel from the middle shows that the picture was really drawn into the new bitmap; the
    // tolerance allows for rounding to 8-bit channels.
    Color c = half->pixel(20, 10);
    EXPECT_NEAR(c.red(), 1, 0.01);
    EXPECT_NEAR(c.green(), 0, 0.01);

    // Stretched, not kept in proportion.
    auto stretched = CCUITool::image(picture, {10, 90});
    ASSERT_TRUE(stretched);
    EXPECT_EQ(stretched->pixelWidth(), 10);
    EXPECT_EQ(stretched->pixelHeight(), 90);
    EXPECT_NEAR(stretched->pixel(5, 85).red(), 1, 0.01);

    EXPECT_EQ(CCUITool::imageScaledToHalf(nullptr), nullptr);
    // A size with a zero side gives null rather than an empty picture, so callers have to check
    // the result.
    EXPECT_EQ(CCUITool::image(picture, {0, 10}), nullptr);
}

TEST(CCUIToolTest, NavigationBarsAreDrawnFromTheAppsPicture) {
    ui::NavigationBar bar(Rect(0, 0, 320, 44));
    UINavigationBarCusttom::apply(bar);
    ASSERT_TRUE(bar.backgroundImage());
    EXPECT_EQ(bar.backgroundImage(), ui::Image::imageNamed("navigationbar_bg"));
}

TEST(CCUIToolTest, RotationRulesFollowThePlayerFlag) {
    struct Case {
        bool playView;
        int orientation;
        bool allowed;
    };
    // All orientations from 1 to 4 are allowed without the flag, only 3 with it, and 0 in neither
    // case.
    const Case cases[] = {
        {false, 0, false}, {false, 1, true}, {false, 2, true}, {false, 3, true}, {false, 4, true},
        {true, 0, false},  {true, 1, false}, {true, 2, false}, {true, 3, true},  {true, 4, false},
    };
    // No delegate at all behaves as a flag that is not set.
    AppDelegate::destroy();
    // The mask has one bit for each allowed orientation: 2 + 4 + 8 + 16 = 30 for 1 to 4, and 1 <<
    // 3 = 8 when only 3 is left.
    EXPECT_EQ(UIViewControllerRotation::supportedInterfaceOrientations(), 30u);
    auto app = AppDelegate::create();
    // One delegate serves all the cases and only its flag changes, so an answer remembered from an
    // earlier call would show up as a failure.
    for (const auto& c : cases) {
        app->setIsPlayView(c.playView);
        EXPECT_EQ(UIViewControllerRotation::shouldAutorotateToInterfaceOrientation(c.orientation), c.allowed)
            << c.playView << " " << c.orientation;
        EXPECT_EQ(UIViewControllerRotation::supportedInterfaceOrientations(), c.playView ? 8u : 30u);
        EXPECT_TRUE(UIViewControllerRotation::shouldAutorotate());
    }
    AppDelegate::destroy();
}

}  // namespace
