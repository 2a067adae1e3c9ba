#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TabBarController.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;
namespace t = ui::testing;

// A subview follows its superview's change of size by its mask: the change
// goes to the flexible parts of each axis in proportion to their lengths.
TEST(UiAutoresizeTest, SubviewsFollowTheirSuperviewByTheirMasks) {
    struct Case {
        const char* name;
        unsigned mask;
        Rect expected;  // of the child at (10, 100, 50, 200) in a 320 x 400 view made 300 x 380
    };
    const Case cases[] = {
        {"none: stays", View::AutoresizeNone, Rect(10, 100, 50, 200)},
        {"flexible height", View::FlexibleHeight, Rect(10, 100, 50, 180)},
        {"flexible top margin: keeps to the foot", View::FlexibleTopMargin, Rect(10, 80, 50, 200)},
        {"flexible bottom margin", View::FlexibleBottomMargin, Rect(10, 100, 50, 200)},
        // top 100, height 200, bottom 100: the 20 points go 1:2:1.
        {"top, height and bottom", View::FlexibleTopMargin | View::FlexibleHeight | View::FlexibleBottomMargin,
         Rect(10, 95, 50, 190)},
        {"width and right margin", View::FlexibleWidth | View::FlexibleRightMargin,
         Rect(10, 100, 50 - 20.0 * 50 / 310, 200)},
        {"left margin and height", View::FlexibleLeftMargin | View::FlexibleHeight, Rect(-10, 100, 50, 180)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = std::make_shared<View>(Rect(0, 0, 320, 400));
        auto child = std::make_shared<View>(Rect(10, 100, 50, 200));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(Rect(0, 20, 300, 380));
        EXPECT_NEAR(child->frame().x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(child->frame().y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(child->frame().width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(child->frame().height(), c.expected.height(), 1e-9);
        // Back to the first size: back to the first frame.
        parent->setFrame(Rect(0, 0, 320, 400));
        EXPECT_NEAR(child->frame().y(), 100, 1e-9);
        EXPECT_NEAR(child->frame().height(), 200, 1e-9);
    }
    // A view that does not resize its subviews leaves them be; a move alone changes nothing.
    auto parent = std::make_shared<View>(Rect(0, 0, 320, 400));
    auto child = std::make_shared<View>(Rect(0, 0, 320, 400));
    child->setAutoresizingMask(View::FlexibleHeight);
    parent->addSubview(child);
    parent->setFrame(Rect(0, 30, 320, 400));
    EXPECT_EQ(child->frame(), Rect(0, 0, 320, 400));
    parent->setAutoresizesSubviews(false);
    parent->setFrame(Rect(0, 30, 320, 300));
    EXPECT_EQ(child->frame(), Rect(0, 0, 320, 400));
}

// A page that lays its content out by its view's bounds: a list filling the
// view and a button row at its foot, which follow the view.
class FootRowScreen : public ViewController {
public:
    std::shared_ptr<ScrollView> list;
    std::shared_ptr<Button> button;
    Rect boundsAtLoad;
    void viewDidLoad() override {
        const Rect b = view()->bounds();
        boundsAtLoad = b;
        list = std::make_shared<ScrollView>(Rect(0, 0, b.width(), b.height() - 40));
        list->setAutoresizingMask(View::FlexibleHeight);
        list->setContentSize(Size(b.width(), 900));
        view()->addSubview(list);
        button = std::make_shared<Button>(Rect(10, b.height() - 35, 80, 30));
        button->setTitle("提交");
        button->setAutoresizingMask(View::FlexibleTopMargin);
        view()->addSubview(button);
    }
};

// A screen's view is made with the frame its container gives it (under the
// bar, less the room kept at the top, on a tab page), so a screen that lays
// out by its view's bounds fits whether it is made before or after the room
// at the top changes; its content follows a later change.
TEST(UiAutoresizeTest, ScreensAreMadeWithTheirContainersFrameAndFollowIt) {
    t::TestWindow w;
    auto root = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(root);
    w.window().setRootViewController(nav);
    t::pump();
    const double H = w.window().bounds().height();
    struct Case {
        const char* name;
        double insetBefore, insetAfter;
        bool inTabs;
    };
    const Case cases[] = {
        {"pushed, room kept before", 20, 20, false},
        {"pushed, room kept after", 0, 20, false},
        {"pushed, room given back after", 20, 0, false},
        {"tab page, room kept after", 0, 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nav->setContentTopInset(c.insetBefore);
        auto screen = std::make_shared<FootRowScreen>();
        std::shared_ptr<ViewController> pushed = screen;
        if (c.inTabs) {
            auto tabs = std::make_shared<TabBarController>();
            tabs->setViewControllers({screen});
            pushed = tabs;
        }
        nav->pushViewController(pushed, false);
        t::pump();
        const double room = H - NavigationBar::kHeight - c.insetBefore - (c.inTabs ? TabBarController::kTabBarHeight : 0);
        EXPECT_EQ(screen->boundsAtLoad.height(), room);
        nav->setContentTopInset(c.insetAfter);
        t::pump();
        const Rect view = screen->view()->convertRectToView(screen->view()->bounds(), nullptr);
        const Rect button = screen->button->convertRectToView(screen->button->bounds(), nullptr);
        EXPECT_EQ(view.y(), NavigationBar::kHeight + c.insetAfter);
        EXPECT_EQ(button.maxY(), view.maxY() - 5);
        EXPECT_EQ(screen->list->frame().maxY(), screen->view()->bounds().height() - 40);
        std::vector<const View*> bars{&nav->navigationBar()};
        if (c.inTabs) bars.push_back(&dynamic_cast<TabBarController*>(pushed.get())->tabBar());
        EXPECT_TRUE(t::unreachableControls(&w.window(), bars).empty());
        nav->popToRootViewController(false);
        t::pump();
    }
    nav->setContentTopInset(0);
}

// The reach check: a control out of the window, under a bar or past its
// scroll view's content is named; one within the content is not.
TEST(UiAutoresizeTest, TheReachCheckNamesControlsOutOfReach) {
    t::TestWindow w;
    auto screen = std::make_shared<ViewController>();
    w.window().setRootViewController(screen);
    t::pump();
    auto bar = std::make_shared<View>(Rect(0, 0, 320, 44));
    w.window().addSubview(bar);
    auto add = [&](View& into, const Rect& frame, const std::string& title) {
        auto b = std::make_shared<Button>(frame);
        b->setTitle(title);
        into.addSubview(b);
        return b;
    };
    const double H = w.window().bounds().height();
    add(*screen->view(), Rect(10, 60, 80, 30), "在内");
    auto scroll = std::make_shared<ScrollView>(Rect(0, 100, 320, 200));
    scroll->setContentSize(Size(320, 400));
    screen->view()->addSubview(scroll);
    add(*scroll, Rect(10, 350, 80, 30), "可滚到");
    std::vector<std::string> lines = t::unreachableControls(&w.window(), {bar.get()});
    EXPECT_TRUE(lines.empty()) << lines.front();

    add(*screen->view(), Rect(10, H - 10, 80, 30), "窗外");
    add(*screen->view(), Rect(10, 30, 80, 30), "栏下");
    add(*scroll, Rect(10, 390, 80, 30), "内容外");
    lines = t::unreachableControls(&w.window(), {bar.get()});
    ASSERT_EQ(lines.size(), 3u);
    const std::pair<const char*, const char*> named[] = {
        {"窗外", "out of the window"}, {"栏下", "under the bar"}, {"内容外", "past the content"}};
    for (const auto& entry : named) {
        const std::string title = entry.first, why = entry.second;
        SCOPED_TRACE(title);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) {
                                    return l.find(title) != std::string::npos && l.find(why) != std::string::npos;
                                }),
                  1);
    }
}

}  // namespace
