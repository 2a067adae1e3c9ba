/*
 * Drives a tab container inside a navigation controller in a test window, with simulated taps and
 * a clock the tests advance by hand. The container keeps a page, a normal image and a selected
 * image for each permitted tab, and lays its buttons on a strip with a sliding indicator above
 * them. A tap starts the indicator moving, and the page changes only when that slide ends, so the
 * tests look at the state before, during and after it. Others cover hiding the strip, leaving the
 * container by back buttons and fitting the tabs into a narrow window.
 */
#include "controls/CCLabel.h"
#include "kit/CCTabBarController.h"
#include "shell/PendingScreenController.h"
#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using ui::Rect;
namespace t = ui::testing;
using Flags = std::optional<std::vector<std::string>>;
using Pages = std::vector<std::shared_ptr<ui::ViewController>>;

// Its name becomes the screen title, which is how titleOf tells the pages apart.
struct Page : PendingScreenController {
    explicit Page(std::string name) : PendingScreenController(std::move(name)) {}
};

// Entry i here and entry i of kSelected belong to page i of threePages(), so the three lists must
// keep the same order.
const std::vector<std::string> kNormal = {"huojing1.jpg", "guzhang1.jpg", "shebei1.jpg"};
const std::vector<std::string> kSelected = {"huojing2.jpg", "guzhang2.jpg", "shebei2.jpg"};

Pages threePages() {
    return {std::make_shared<Page>("A"), std::make_shared<Page>("B"), std::make_shared<Page>("C")};
}

std::vector<ui::Button*> tabButtons(CCTabBarController& c) {
    std::vector<ui::Button*> out;
    // The strip also holds the indicator, which the cast leaves out. Buttons come in subview
    // order, which the tests take as tab order. The pointers are borrowed and end with the strip.
    for (const auto& v : c.tabStrip()->subviews())
        if (auto* b = dynamic_cast<ui::Button*>(v.get())) out.push_back(b);
    return out;
}

std::string titleOf(const ui::ViewController* vc) {
    auto* p = dynamic_cast<const PendingScreenController*>(vc);
    // A null controller also gives "?", since dynamic_cast of null is null.
    return p ? p->screenTitle() : "?";
}

// Gives each test a window whose root is a navigation controller over one plain screen, so a
// pushed container can be popped again. The tabs member is a second owner of the container beside
// the navigation stack; a test that expects the container to die must reset it.
class TabContainerTest : public ::testing::Test {
protected:
    testsupport::TestHome home;
    t::TestWindow w;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<CCTabBarController> tabs;

    void SetUp() override {
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        w->setRootViewController(nav);
        t::pump();
    }
    // The returned reference stays valid while tabs or the navigation stack holds the container. A
    // second call replaces the one held in tabs.
    CCTabBarController& pushContainer(Pages pages, Flags flags = std::nullopt,
                                      std::vector<std::string> normal = kNormal,
                                      std::vector<std::string> selected = kSelected) {
        tabs = std::make_shared<CCTabBarController>(pages, normal, selected, flags);
        nav->pushViewController(tabs, false);
        t::pump();
        return *tabs;
    }
};

// Flag i decides page i, and only the exact text "0" drops it; " 0", "" and "00" keep it. Pages
// past the end of the list stay, so {"0"} leaves B and C, and flags past the last page do nothing.
TEST_F(TabContainerTest, PagesFollowTheCompetenceList) {
    struct Case {
        const char* name;
        Flags flags;
        std::vector<std::string> kept;  // page titles
    };
    const Case cases[] = {
        {"1 0 1", std::vector<std::string>{"1", "0", "1"}, {"A", "C"}},
        {"only exactly 0 drops", std::vector<std::string>{" 0", "", "00"}, {"A", "B", "C"}},
        {"all 0", std::vector<std::string>{"0", "0", "0"}, {}},
        {"no list", std::nullopt, {"A", "B", "C"}},
        {"empty list", std::vector<std::string>{}, {"A", "B", "C"}},
        {"short list keeps the rest", std::vector<std::string>{"0"}, {"B", "C"}},
        {"long list", std::vector<std::string>{"1", "1", "0", "0", "0"}, {"A", "B"}},
    };
    for (const auto& c : cases) {
        // This local container hides the fixture's tabs member. It is never pushed, so the strip
        // and buttons must be there without it appearing on a screen.
        CCTabBarController tabs(threePages(), kNormal, kSelected, c.flags);
        std::vector<std::string> titles;
        for (const auto& p : tabs.viewControllers()) titles.push_back(titleOf(p.get()));
        EXPECT_EQ(titles, c.kept) << c.name;
        ASSERT_EQ(tabs.normalImageNames().size(), c.kept.size()) << c.name;
        ASSERT_EQ(tabs.selectedImageNames().size(), c.kept.size()) << c.name;
        auto buttons = tabButtons(tabs);
        ASSERT_EQ(buttons.size(), c.kept.size()) << c.name;
        // Images follow the page's old place, tags and frames its new one. With flags 1 0 1, tab 1
        // is page C: original is 'C' - 'A' = 2, so it has the third image pair, but tag 1 and x =
        // 64.
        for (std::size_t i = 0; i < c.kept.size(); ++i) {
            // Each tab keeps its own two images.
            std::size_t original = c.kept[i][0] - 'A';
            EXPECT_EQ(tabs.normalImageNames()[i], kNormal[original]) << c.name;
            EXPECT_EQ(tabs.selectedImageNames()[i], kSelected[original]) << c.name;
            EXPECT_EQ(buttons[i]->tag(), static_cast<int>(i));
            EXPECT_EQ(buttons[i]->frame(), Rect(64.0 * i, 0, 64, 49));
            EXPECT_EQ(buttons[i]->backgroundImageForState(ui::ControlState::Normal),
                      ui::Image::imageNamed(kNormal[original]));
            EXPECT_EQ(buttons[i]->backgroundImageForState(ui::ControlState::Selected),
                      ui::Image::imageNamed(kSelected[original]));
            EXPECT_EQ(buttons[i]->isSelected(), i == 0) << c.name;
        }
        // With every page dropped there is no selection: the index is -1 and the selected button
        // null. The indicator is still there, at the first tab's place.
        EXPECT_EQ(tabs.selectedIndex(), c.kept.empty() ? -1 : 0);
        EXPECT_EQ(tabs.selectedButton(), buttons.empty() ? nullptr : buttons[0]);
        // The indicator lies over the buttons at the left.
        ASSERT_FALSE(tabs.tabStrip()->subviews().empty());
        EXPECT_EQ(tabs.tabStrip()->subviews().back().get(), tabs.selectedIndicator()) << c.name;
        EXPECT_EQ(tabs.selectedIndicator()->frame(), Rect(0, 0, 64, 49));
    }
}

TEST_F(TabContainerTest, EqualImageNamesGoTogether) {
    // Removal is by equality: a dropped tab takes every equal image name with it.
    CCTabBarController tabs(threePages(), {"x", "y", "x"}, {"p", "q", "r"}, std::vector<std::string>{"0", "1", "1"});
    // Dropping A removes "x", which takes both the first and third normal names and leaves "y".
    // The selected names lose only "p". Two pages remain but just one full image pair.
    EXPECT_EQ(tabs.viewControllers().size(), 2u);
    EXPECT_EQ(tabs.normalImageNames(), (std::vector<std::string>{"y"}));
    EXPECT_EQ(tabs.selectedImageNames(), (std::vector<std::string>{"q", "r"}));
    // Only tabs with both images get a button; no fault for the rest.
    EXPECT_EQ(tabButtons(tabs).size(), 1u);
}

TEST_F(TabContainerTest, StripLiesAtTheBottomOfTheViewUnderTheBar) {
    auto& c = pushContainer(threePages());
    EXPECT_TRUE(c.isTabBarHidden());
    // In the container's view the strip starts at 480 - 93 = 387. The view itself begins 44 below
    // the window's top, so in the window the strip is at 387 + 44 = 431 and its 49 points end
    // exactly at 480.
    EXPECT_EQ(c.tabStrip()->frame(), Rect(0, 480 - 93, 320, 49));
    EXPECT_EQ(c.tabStrip()->image(), ui::Image::imageNamed("tabbar_bg.jpg"));
    EXPECT_EQ(c.selectedIndicator()->image(), ui::Image::imageNamed("tarbar_indicator.png"));
    EXPECT_TRUE(c.tabStrip()->isUserInteractionEnabled());
    EXPECT_EQ(c.tabStrip()->superview(), c.view().get());
    // Over the page, at the very bottom of the window.
    Rect inWindow = c.tabStrip()->convertRectToView(c.tabStrip()->bounds(), nullptr);
    EXPECT_EQ(inWindow, Rect(0, 431, 320, 49));
    // The strip must be the last subview, or the page's view would cover it.
    EXPECT_EQ(c.view()->subviews().back().get(), c.tabStrip());
    EXPECT_TRUE(t::isOnScreen(c.tabStrip()));

    // Appearing: the bar shows with its picture, no back item, no status bar.
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_TRUE(c.navigationItem().hidesBackButton());
    EXPECT_EQ(nav->navigationBar().backgroundImage(), ui::Image::imageNamed("navigationbar_bg"));
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());

    // Another screen height moves the strip with it.
    ui::Screen::setMainBounds(Rect(0, 0, 320, 568));
    CCTabBarController tall(threePages(), kNormal, kSelected, std::nullopt);
    // The main bounds are shared by the whole process, so they go back before the check. The strip
    // still sits at 568 - 93 = 475, because its place was worked out when the container was built.
    ui::Screen::setMainBounds(Rect(0, 0, 320, 480));
    EXPECT_EQ(tall.tabStrip()->frame(), Rect(0, 568 - 93, 320, 49));
}

TEST_F(TabContainerTest, ATapMovesTheIndicatorThenChangesThePage) {
    auto& c = pushContainer(threePages());
    auto buttons = tabButtons(c);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(titleOf(t::topViewController()), "A");

    // The selected button changes at once and the old one loses its selected look, while the index
    // and the page wait for the slide to end.
    EXPECT_TRUE(t::tap(buttons[2]));
    // The indicator is on its way; the page has not changed yet.
    EXPECT_EQ(c.selectedButton(), buttons[2]);
    EXPECT_FALSE(buttons[0]->isSelected());
    EXPECT_EQ(c.selectedIndex(), 0);
    // 0.15 s falls within the slide from 0 to 2 * 64 = 128; the further 0.2 s takes it past the
    // end.
    t::advance(0.15);
    double x = c.selectedIndicator()->presentationFrame().x();
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 128);
    EXPECT_EQ(c.selectedIndex(), 0);
    t::advance(0.2);
    EXPECT_EQ(c.selectedIndex(), 2);
    EXPECT_TRUE(buttons[2]->isSelected());
    EXPECT_EQ(c.selectedIndicator()->presentationFrame(), Rect(128, 0, 64, 49));
    EXPECT_EQ(titleOf(t::topViewController()), "C");
    EXPECT_TRUE(t::isOnScreen(c.viewControllers()[2]->view().get()));
    // The old page's view leaves the hierarchy, so only the current page is in the container.
    EXPECT_FALSE(c.viewControllers()[0]->view()->superview());

    // The tab of the page on screen: nothing happens.
    EXPECT_TRUE(t::tap(buttons[2]));
    // No slide starts, so no later completion can change the page or the button states.
    EXPECT_FALSE(ui::Animator::shared().isAnimating());
    t::advance(0.5);
    EXPECT_EQ(c.selectedIndex(), 2);
    EXPECT_TRUE(buttons[2]->isSelected());
    EXPECT_FALSE(buttons[0]->isSelected());
    EXPECT_FALSE(buttons[1]->isSelected());
}

TEST_F(TabContainerTest, PoppedDuringTheIndicatorAnimationChangesNothingLater) {
    auto& c = pushContainer(threePages());
    auto buttons = tabButtons(c);
    EXPECT_TRUE(t::tap(buttons[1]));
    // Watches the container without keeping it alive.
    std::weak_ptr<CCTabBarController> gone = tabs;
    nav->popViewController(false);
    // Drops the last reference the test holds. From here c and buttons must not be used.
    tabs.reset();
    // Runs well past the slide's end, so a completion that still reached for the container would
    // run here. The expired pointer shows that the animation did not keep it alive either.
    t::advance(1.0);
    EXPECT_TRUE(gone.expired());
}

TEST_F(TabContainerTest, HidingAndShowingTheStripAreIdempotentSlides) {
    auto& c = pushContainer(threePages());
    ui::ImageView* strip = c.tabStrip();
    EXPECT_TRUE(c.isShow());
    c.showCCTabBar();  // already in place
    EXPECT_FALSE(ui::Animator::shared().isAnimating());

    c.hideCCTabBar();
    EXPECT_FALSE(c.isShow());
    // frame() gives the end position as soon as the slide starts; presentationFrame() gives where
    // the strip is drawn at the moment.
    EXPECT_EQ(strip->frame(), Rect(-320, 387, 320, 49));
    t::advance(0.175);
    double mid = strip->presentationFrame().x();
    // The wide limits only ask that the strip is clearly between -320 and 0, so the test does not
    // depend on the exact curve of the animation.
    EXPECT_LT(mid, -10);
    EXPECT_GT(mid, -310);
    t::advance(0.2);
    EXPECT_EQ(strip->presentationFrame(), Rect(-320, 387, 320, 49));
    EXPECT_FALSE(ui::Animator::shared().isAnimating());

    c.hideCCTabBar();  // again: nothing moves
    EXPECT_FALSE(ui::Animator::shared().isAnimating());
    EXPECT_EQ(strip->frame(), Rect(-320, 387, 320, 49));
    EXPECT_FALSE(c.isShow());

    c.showCCTabBar();
    // isShow() follows the requested state, not the slide, so it is already true while the strip
    // is still off to the left.
    EXPECT_TRUE(c.isShow());
    EXPECT_EQ(strip->frame(), Rect(0, 387, 320, 49));
    t::advance(0.175);
    mid = strip->presentationFrame().x();
    EXPECT_LT(mid, -10);
    EXPECT_GT(mid, -310);
    t::advance(0.2);
    EXPECT_EQ(strip->presentationFrame(), Rect(0, 387, 320, 49));
    c.showCCTabBar();
    EXPECT_FALSE(ui::Animator::shared().isAnimating());
    // Never hidden or removed, only moved.
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->superview(), c.view().get());
}

TEST_F(TabContainerTest, PagesBringTheStripBackAndTheirBackButtonLeavesTheGroup) {
    auto& c = pushContainer(threePages());
    auto* page = dynamic_cast<PendingScreenController*>(c.viewControllers()[0].get());
    ASSERT_NE(page, nullptr);
    // of() finds the container a page belongs to; page code uses it to reach the strip.
    EXPECT_EQ(CCTabBarController::of(page), &c);
    // The page's own title and back button are in the bar.
    ASSERT_NE(page->backButton(), nullptr);
    EXPECT_EQ(page->backButton()->superview(), &nav->navigationBar());
    EXPECT_EQ(page->titleLabel()->text(), "A");
    EXPECT_TRUE(t::isOnScreen(page->titleLabel()));

    // A record screen opened from the page hides the strip ...
    auto record = std::make_shared<Page>("record");
    nav->pushViewController(record, true);
    // The record screen is not a page of this container, so the hiding goes through the page.
    // Asked for the record itself, of() gives null, as checked below.
    CCTabBarController::of(page)->hideCCTabBar();
    t::advance(0.5);
    EXPECT_FALSE(c.isShow());
    EXPECT_EQ(CCTabBarController::of(record.get()), nullptr);
    // While the record is on top, the page's back button must be out of the shared bar, or both
    // screens' buttons would lie there.
    EXPECT_EQ(page->backButton()->superview(), nullptr);
    // ... and its back button returns to the page, which brings the strip back.
    EXPECT_TRUE(t::tap(record->backButton()));
    t::advance(0.5);
    // The container itself is on top of the navigation stack; the page lives inside it. Nothing in
    // the test calls showCCTabBar here, so the return alone brings the strip back.
    EXPECT_EQ(nav->topViewController(), tabs.get());
    EXPECT_TRUE(c.isShow());
    EXPECT_EQ(c.tabStrip()->presentationFrame().x(), 0);

    // Writes a picture of the window for people to look at; no check depends on it.
    t::writeShot(w.window(), "tab-container", 2.0, testsupport::shotsDir());

    // The page's back button pops the whole container.
    EXPECT_TRUE(t::tap(page->backButton()));
    t::advance(0.5);
    // Only the plain root from SetUp is left: the page's back button leaves the group as a whole
    // and does not go to another tab.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(page->backButton()->superview(), nullptr);
}

TEST_F(TabContainerTest, AScreenOutsideAnyContainerHasNoStripToMove) {
    auto alone = std::make_shared<Page>("alone");
    nav->pushViewController(alone, false);
    t::pump();
    EXPECT_EQ(CCTabBarController::of(alone.get()), nullptr);
    // A null controller is allowed and gives null, like a screen outside a container.
    EXPECT_EQ(CCTabBarController::of(nullptr), nullptr);
    EXPECT_TRUE(t::isOnScreen(alone->titleLabel()));
}

// Both setters act on a container already on screen, and the strip and the indicator hold the very
// image given.
TEST_F(TabContainerTest, ImagesCanBeReplaced) {
    auto& c = pushContainer(threePages());
    auto img = ui::Image::create({10, 10});
    c.setCCTabBarBackgroundImage(img);
    c.setCCSelectedIndicatorImage(img);
    EXPECT_EQ(c.tabStrip()->image(), img);
    EXPECT_EQ(c.selectedIndicator()->image(), img);
}

// In a window narrower than the tabs' own widths, the strip is as wide as the
// window and the tabs share it: each lies in the window, the last one's page
// opens and the indicator sits over it; as wide as the tabs, they keep theirs.
TEST_F(TabContainerTest, TabsShareAStripNarrowerThanTheirWidths) {
    // Five tabs of 64 need 320, so the 300 wide window is too narrow and the 320 wide one just
    // fits.
    const std::vector<std::string> normal = {"huojing1.jpg", "guzhang1.jpg", "shebei1.jpg", "lianwang1.jpg", "video1"};
    const std::vector<std::string> selected = {"huojing2.jpg", "guzhang2.jpg", "shebei2.jpg", "lianwang2.jpg", "video2"};
    for (double width : {300.0, 320.0}) {
        SCOPED_TRACE(width);
        // The window and the navigation view get their width before the container is pushed, so it
        // is built for that width.
        w->setFrame(Rect(0, 0, width, 480));
        nav->view()->setFrame(w->bounds());
        Pages pages = threePages();
        pages.push_back(std::make_shared<Page>("D"));
        pages.push_back(std::make_shared<Page>("E"));
        auto& c = pushContainer(pages, std::nullopt, normal, selected);
        EXPECT_EQ(c.tabStrip()->frame().width(), width);
        auto buttons = tabButtons(c);
        ASSERT_EQ(buttons.size(), 5u);
        // At 300 the share is 300 / 5 = 60; at 320 it is 64, the tabs' own width.
        const double tab = std::min(CCTabBarController::kButtonWidth, width / 5);
        for (auto* b : buttons) {
            const Rect r = b->convertRectToView(b->bounds(), nullptr);
            EXPECT_EQ(r.width(), tab);
            // The small allowance covers rounding in the summed positions of the last tab.
            EXPECT_LE(r.maxX(), width + 1e-9);
        }
        EXPECT_TRUE(t::tap(buttons[4]));
        t::advance(1.0);
        EXPECT_EQ(titleOf(c.selectedViewController()), "E");
        // The fifth tab starts at 4 * 60 = 240 or 4 * 64 = 256. The indicator must shrink with the
        // tabs, or it would reach past the strip.
        EXPECT_EQ(c.selectedIndicator()->frame(), Rect(4 * tab, 0, tab, CCTabBarController::kStripHeight));
        // Returns to the bare root so the next width starts from the same stack. The old container
        // lives on in tabs until the next push replaces it.
        nav->popToRootViewController(false);
        t::pump();
    }
}

}  // namespace
