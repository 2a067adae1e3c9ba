/*
 * Creates button controls in code and checks which background, image, title and colour they hold
 * for each control state, then what they draw and report. A helper compares backgrounds by pixel
 * surface and is run over a table of styles, while the other tests add controls to a test window
 * to snapshot them or to send touches through the test driver. Click results are gathered in a
 * small recorder or a counter, so a touch that should do nothing shows up as an unchanged count.
 * The last test also draws a label into a blank bitmap and reads one pixel back.
 */
#include "controls/CCButton.h"
#include "controls/CCButtonDelegate.h"
#include "controls/CCCheckBox.h"
#include "controls/UIButtonCCButton.h"
#include "controls/UnderLineLabel.h"
#include "testsupport/Paths.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ui::Rect;
namespace t = ui::testing;
namespace S = ui::ControlState;

// The background shows the named picture (same pixels) with the app's cap insets.
void expectBackground(const ui::Button& b, unsigned state, const char* name, const std::string& what) {
    // A null `name` means the state must have no background at all, so that case is settled before
    // any picture is looked up.
    auto shown = b.backgroundImageForState(state);
    if (!name) {
        EXPECT_EQ(shown, nullptr) << what;
        return;
    }
    // The two ASSERTs guard the dereferences below. In a void helper they leave only the helper,
    // so the calling test goes on with its next check.
    auto named = ui::Image::imageNamed(name);
    ASSERT_TRUE(named) << name;
    ASSERT_TRUE(shown) << what;
    // Comparing surfaces instead of Image pointers allows the shown image to be a separate object
    // with its own insets and resizing mode, as long as it draws the same pixels.
    EXPECT_EQ(shown->surface(), named->surface()) << what << " shows " << name;
    EXPECT_EQ(shown->capInsets(), (ui::EdgeInsets{10, 10, 15, 15})) << what;
    EXPECT_EQ(shown->resizingMode(), ui::ImageResizingMode::Stretch) << what;
}

TEST(CCButtonTest, StyleChoosesTheBackgroundOfEachState) {
    struct Case {
        int style;
        const char* normal;
        const char* highlighted;
    };
    // Style 2 uses one picture for both states. Styles 3 and -1 have none, yet the loop still
    // expects "gray" for them when disabled.
    const Case cases[] = {
        {0, "button_blue_normal", "button_blue_highlighted"},
        {1, "button_orange_normal", "button_orange_highlighted"},
        {2, "btn_returns", "btn_returns"},
        {3, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        CCButton b(Rect(10, 10, 80, 35), c.style, "确定");
        std::string what = "style " + std::to_string(c.style);
        expectBackground(b, S::Normal, c.normal, what + " normal");
        // In the rows without pictures both names are null, so the fallback passes null on and the
        // helper expects no highlighted background.
        expectBackground(b, S::Highlighted, c.highlighted ? c.highlighted : c.normal, what + " highlighted");
        expectBackground(b, S::Disabled, "gray", what + " disabled");
        // The lookup above names the Disabled state itself; this one goes through the button's
        // live state, so it also proves that `state()` after disabling leads to the same picture.
        b.setEnabled(false);
        expectBackground(b, b.state(), "gray", what + " when disabled");
        EXPECT_EQ(b.titleForState(S::Normal), "确定");
        EXPECT_EQ(b.titleColorForState(S::Normal), ui::Color::whiteColor());
        EXPECT_FALSE(b.adjustsImageWhenHighlighted());
        EXPECT_EQ(b.titleLabel().font(), ui::Font("Arial", 14));
    }
}

TEST(CCButtonTest, StretchedButtonsDrawTheirBackgroundAndTitle) {
    t::TestWindow w;
    w->setBackgroundColor(ui::Color::whiteColor());
    // The frames differ in proportion (120x40, 60x80, 200x30), so the pictures are stretched both
    // wide and tall.
    auto blue = std::make_shared<CCButton>(Rect(20, 20, 120, 40), 0, "设置");
    auto orange = std::make_shared<CCButton>(Rect(160, 20, 60, 80), 1, "取消");
    auto off = std::make_shared<CCButton>(Rect(20, 120, 200, 30), 1, "不可用");
    off->setEnabled(false);
    w->addSubview(blue);
    w->addSubview(orange);
    w->addSubview(off);
    // At scale 1.0 one point is one pixel, which lets the probes below use window coordinates
    // directly.
    auto shot = w->snapshot(1.0);
    // Inside each button, away from the title: the button's colour, not the window's white.
    auto notWhite = [&](double x, double y) {
        ui::Color c = shot->pixel(static_cast<int>(x), static_cast<int>(y));
        // One channel below 0.95 is enough, so a blue, an orange and a gray button all count as
        // not white.
        return c.red() < 0.95 || c.green() < 0.95 || c.blue() < 0.95;
    };
    // Blue covers x 20 to 140 and y 20 to 60, so (25, 40) lies 5 points inside its left edge.
    // (190, 95) is 5 points above the bottom of orange, and (30, 135) is 10 points inside the
    // disabled one. (150, 200) is below all three and must stay white.
    EXPECT_TRUE(notWhite(25, 40));
    EXPECT_TRUE(notWhite(190, 95));
    EXPECT_TRUE(notWhite(30, 135));
    EXPECT_FALSE(notWhite(150, 200));
    t::writeShot(w.window(), "ccbutton-styles", 2.0, testsupport::shotsDir());
}

struct Clicks : CCButtonDelegate {
    std::vector<int> tags;
    void clickAction(ui::View* sender) override { tags.push_back(sender->tag()); }
};

TEST(CCButtonTest, ImageButtonFactoriesAndTheClickActionConvention) {
    t::TestWindow w;
    auto n = ui::Image::imageNamed("none_1");
    auto p = ui::Image::imageNamed("press_1");
    ASSERT_TRUE(n && p);
    // This factory fills the image slots and leaves the background empty. The `Slected` factory
    // further down does the reverse, with its second picture under Selected instead of
    // Highlighted.
    auto pressed = UIButtonCCButton::createWithNormalImageAndHighLighted(n, p, Rect(10, 10, 122, 48));
    EXPECT_EQ(pressed->buttonType(), ui::Button::Type::Custom);
    EXPECT_EQ(pressed->frame(), Rect(10, 10, 122, 48));
    EXPECT_EQ(pressed->imageForState(S::Normal), n);
    EXPECT_EQ(pressed->imageForState(S::Highlighted), p);
    EXPECT_EQ(pressed->backgroundImageForState(S::Normal), nullptr);
    EXPECT_FALSE(pressed->adjustsImageWhenHighlighted());

    auto tab = UIButtonCCButton::createWithNormalImageAndSlected(n, p, Rect(0, 0, 64, 49));
    EXPECT_EQ(tab->backgroundImageForState(S::Normal), n);
    EXPECT_EQ(tab->backgroundImageForState(S::Selected), p);
    EXPECT_EQ(tab->imageForState(S::Normal), nullptr);
    EXPECT_FALSE(tab->adjustsImageWhenHighlighted());
    tab->setSelected(true);
    EXPECT_EQ(tab->currentBackgroundImage(), p);

    Clicks clicks;
    pressed->setTag(3);
    // The lambda holds `clicks` by reference, so the recorder has to be alive whenever a touch is
    // sent to the button.
    pressed->addTarget(&clicks, [&](ui::Control* s) { clicks.clickAction(s); }, ui::ControlEvent::TouchUpInside);
    w->addSubview(pressed);
    EXPECT_TRUE(t::tap(pressed.get()));
    // The tap before this has already recorded one 3. A touch that leaves the button must add
    // nothing, so the list still has a single entry.
    t::touchAndLeave(pressed.get());
    EXPECT_EQ(clicks.tags, std::vector<int>{3});

    // Missing pictures give a plain button, never a fault.
    auto none = UIButtonCCButton::createWithNormalImageAndHighLighted(nullptr, nullptr, Rect(0, 0, 10, 10));
    EXPECT_EQ(none->imageForState(S::Normal), nullptr);
}

TEST(CCButtonTest, DormantUnderlineLabelAndCheckBox) {
    t::TestWindow w;
    auto label = std::make_shared<UnderLineLabel>(Rect(0, 0, 10, 10));
    label->setText("查看详情", {100, 50});
    // The tolerance allows for a frame aligned to whole points: a width of 57 centred on 100 would
    // start at 71.5, and moving it to 71 or 72 shifts the centre by 0.5.
    EXPECT_NEAR(label->center().x, 100, 0.51);
    EXPECT_NEAR(label->center().y, 50, 0.51);
    EXPECT_LE(label->frame().width(), 200);
    EXPECT_EQ(label->font(), ui::Font("Arial", 14));
    EXPECT_EQ(label->actionView(), nullptr);

    label->setHighlightedColor(ui::Color::yellowColor());
    label->setShouldUnderline(true);
    ASSERT_NE(label->actionView(), nullptr);
    EXPECT_EQ(label->actionView()->frame(), label->bounds());
    int taps = 0;
    // The count goes up only if the control passed in carries tag 9, so `taps == 1` proves both
    // that the callback ran and that the tag given here arrived.
    label->addTarget(nullptr, [&](ui::Control* c) { taps += c->tag() == 9; }, 9);
    w->addSubview(label);

    // The label sits directly in the window, so its centre is already a window point. Began and
    // ended are sent apart to see the highlight between them.
    w->touchBegan(label->center());
    EXPECT_EQ(label->backgroundColor(), ui::Color::yellowColor());
    w->touchEnded(label->center());
    EXPECT_TRUE(label->backgroundColor().isClear());
    EXPECT_EQ(taps, 1);
    t::touchAndLeave(label.get());
    EXPECT_TRUE(label->backgroundColor().isClear());
    EXPECT_EQ(taps, 1);

    // A long text is cut at 200 points on one line.
    auto longLabel = std::make_shared<UnderLineLabel>();
    longLabel->setText(std::string(300, 'x'), {160, 240});
    EXPECT_LE(longLabel->frame().width(), 200);

    // The underline: a 2-point line in the text colour along the bottom.
    auto shot = std::make_shared<ui::View>(Rect(0, 0, 320, 100));
    // The label moves to a view without a background colour, so the opaque pixel found later must
    // come from the label and not from something behind it.
    label->removeFromSuperview();
    shot->addSubview(label);
    t::writeShot(*shot, "underline-label", 2.0, testsupport::shotsDir());
    auto ctx = ui::GraphicsContext::createBitmap({320, 100}, 1.0);
    shot->drawHierarchy(*ctx);
    auto img = ctx->makeImage();
    // At scale 1 a 2-point line fills the last two pixel rows, and `maxY - 1` is the lower one.
    // The 2 points added to x keep the probe off the left edge.
    int y = static_cast<int>(label->frame().maxY()) - 1;
    int x = static_cast<int>(label->frame().x()) + 2;
    EXPECT_GT(img->pixel(x, y).alpha(), 0.9);

    CCCheckBox box(Rect(1, 2, 3, 4));
    EXPECT_EQ(box.frame(), Rect(1, 2, 3, 4));
}

}  // namespace
