/*
 * Exercises the view layer in-process, without a desktop window: point conversion, hit testing,
 * subview order, touch delivery, button states, animation, label sizing and drawing. Most tests
 * put views in a test window, send touches through the driver helpers, then check counters or logs
 * filled by callbacks. The animation tests depend on moving time forward by hand, so what is drawn
 * between start and end can be read at exact moments. The last two tests render into bitmaps
 * holding an older picture and look at the pixels, so a place left unpainted shows up.
 */
#include "os/RunLoop.h"
#include "testsupport/PinchView.h"
#include "ui/Button.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/ImageView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/View.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ui;
namespace t = ui::testing;

// A view that records the touches it gets.
class TouchLog : public View {
public:
    using View::View;
    // One entry for each call, in order of arrival; the tests compare both its length and its
    // contents.
    std::vector<std::string> log;
    void touchesBegan(const TouchSet& ts, Event* e) override { log.push_back("began"); }
    void touchesMoved(const TouchSet& ts, Event* e) override { log.push_back("moved"); }
    void touchesEnded(const TouchSet& ts, Event* e) override {
        // The position is taken in this view's own coordinates and cut to whole numbers, so a
        // touch that hit a subview is still logged relative to this view.
        Point p = ts[0]->locationInView(this);
        log.push_back("ended@" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
};

// A button that also handles touchesEnded itself, as some screens' buttons do.
class EndLoggingButton : public Button {
public:
    using Button::Button;
    int ended = 0;
    void touchesEnded(const TouchSet& ts, Event* e) override {
        ++ended;
        // The base must still run: the button's own handling of the touch's end is there, and the
        // tap test expects the click as well as this count.
        Button::touchesEnded(ts, e);
    }
};

// A null view in the conversions stands for window coordinates. The inner origin lands at 10 + 5,
// 20 + 5 = (15, 25), and converting back must return exactly to (0, 0).
TEST(UiViewTest, ConvertsPointsThroughNestedFramesBoundsAndTransforms) {
    t::TestWindow w;
    auto outer = std::make_shared<View>(Rect(10, 20, 200, 200));
    auto inner = std::make_shared<View>(Rect(5, 5, 50, 40));
    outer->addSubview(inner);
    w->addSubview(outer);

    EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{15, 25}));
    EXPECT_EQ(inner->convertPointFromView({15, 25}, nullptr), (Point{0, 0}));
    EXPECT_EQ(inner->convertRectToView(inner->bounds(), outer.get()), Rect(5, 5, 50, 40));

    // Scrolling the outer view moves what is inside it.
    outer->setBounds(Rect(0, 30, 200, 200));
    // The bounds' origin is subtracted on the way out: 20 + 5 - 30 = -5, while x stays at 15.
    EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{15, -5}));

    // A scale about the centre: the top-left corner moves out.
    outer->setBounds(Rect(0, 0, 200, 200));
    // The bounds go back to zero first, so the scale is the one thing that shifts the corner. The
    // centre stays at (110, 120), and the half extent of 100 doubles to 200, giving (-90, -80).
    outer->setTransform(AffineTransform::scale(2, 2));
    Point corner = outer->convertPointToView({0, 0}, nullptr);
    EXPECT_DOUBLE_EQ(corner.x, 10 - 100);
    EXPECT_DOUBLE_EQ(corner.y, 20 - 100);
    EXPECT_EQ(outer->convertPointFromView(corner, nullptr), (Point{0, 0}));
}

// Both views have the same frame, and the one added last lies on top. Each step undoes the
// previous change before making the next, so a single property at a time decides whether the touch
// falls through to the view behind.
TEST(UiViewTest, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
    t::TestWindow w;
    auto back = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto front = std::make_shared<View>(Rect(0, 0, 100, 100));
    w->addSubview(back);
    w->addSubview(front);
    EXPECT_EQ(w->hitTest({50, 50}, nullptr), front.get());
    front->setHidden(true);
    EXPECT_EQ(w->hitTest({50, 50}, nullptr), back.get());
    front->setHidden(false);
    front->setAlpha(0);
    EXPECT_EQ(w->hitTest({50, 50}, nullptr), back.get());
    front->setAlpha(1);
    front->setUserInteractionEnabled(false);
    EXPECT_EQ(w->hitTest({50, 50}, nullptr), back.get());
    // A label's subviews get nothing: labels take no touches by default.
    auto label = std::make_shared<Label>(Rect(0, 0, 100, 100));
    // The front view is still non-interactive here, so the point passes through both the label and
    // it to reach the back view.
    w->addSubview(label);
    EXPECT_EQ(w->hitTest({50, 50}, nullptr), back.get());
    // Outside the 100 by 100 views but inside the window, the window itself is the answer rather
    // than null.
    EXPECT_EQ(w->hitTest({150, 150}, nullptr), &w.window());
}

TEST(UiViewTest, InsertAtAnIndexBeyondTheEndPutsTheViewOnTop) {
    t::TestWindow w;
    std::vector<std::shared_ptr<View>> v;
    for (int i = 0; i < 3; ++i) {
        v.push_back(std::make_shared<View>());
        v.back()->setTag(i);
        w->addSubview(v.back());
    }
    auto veil = std::make_shared<View>();
    // With three subviews the index 9 is past the end; it is taken as the end instead of failing.
    w->insertSubview(veil, 9);
    EXPECT_EQ(w->subviews().back(), veil);
    // Moving a view already there to a new index keeps one copy.
    w->insertSubview(veil, 1);
    // The order is now v0, veil, v1, v2: inserting a view that is already a child moves it, so the
    // count stays at three plus the veil.
    ASSERT_EQ(w->subviews().size(), 4u);
    EXPECT_EQ(w->subviews()[1], veil);
    // Moving v0 directly above v2 makes it the last, and so the topmost: veil, v1, v2, v0.
    w->insertSubviewAbove(v[0], v[2].get());
    EXPECT_EQ(w->subviews().back(), v[0]);
    EXPECT_EQ(w->viewWithTag(2), v[2].get());
    v[1]->removeFromSuperview();
    // Removal must clear the link on both sides, the child's superview and the parent's list; v
    // still owns the view, so it can be asked afterwards.
    EXPECT_EQ(v[1]->superview(), nullptr);
    EXPECT_EQ(w->subviews().size(), 3u);
}

// One button goes through four situations in turn, and the counters are never reset, so each
// expected number includes what the earlier steps added.
TEST(UiViewTest, TapRunsTouchUpInsideOnceAndATouchThatLeavesRunsNothing) {
    t::TestWindow w;
    auto button = std::make_shared<EndLoggingButton>(Rect(20, 20, 100, 40));
    button->setTitle("登录");
    button->setTag(7);
    w->addSubview(button);
    std::vector<int> clicks;
    int downs = 0, outside = 0;
    button->addTarget(nullptr, [&](Control* c) { clicks.push_back(c->tag()); }, ControlEvent::TouchUpInside);
    button->addTarget(nullptr, [&](Control*) { ++downs; }, ControlEvent::TouchDown);
    button->addTarget(nullptr, [&](Control*) { ++outside; }, ControlEvent::TouchUpOutside);

    // The result of tap() tells whether the touch reached the view it was aimed at; the covered
    // button further down gives false.
    EXPECT_TRUE(t::tap(t::findByText("登录")));
    EXPECT_EQ(clicks, std::vector<int>{7});
    EXPECT_EQ(button->ended, 1);
    EXPECT_FALSE(button->isHighlighted());

    // The press fires TouchDown a second time, hence two downs, but the release away from the
    // button fires TouchUpOutside and leaves the clicks at one.
    t::touchAndLeave(button.get());
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(downs, 2);

    // A disabled button must not click. The result of tap() is left unchecked here, since the
    // click count is what matters.
    button->setEnabled(false);
    t::tap(button.get());
    EXPECT_EQ(clicks.size(), 1u);

    // A view covering the button takes the tap.
    button->setEnabled(true);
    // The cover spans y 0 to 100 and the button y 20 to 60. It has no background colour, yet it is
    // still hit: being see-through in that way does not let touches past.
    auto cover = std::make_shared<View>(Rect(0, 0, 320, 100));
    w->addSubview(cover);
    EXPECT_FALSE(t::tap(button.get()));
    EXPECT_EQ(clicks.size(), 1u);
}

TEST(UiViewTest, AVeilOverTheWindowKeepsTapsFromTheScreenBelow) {
    t::TestWindow w;
    auto button = std::make_shared<Button>(Rect(20, 20, 100, 40));
    int taps = 0;
    button->addTarget(nullptr, [&](Control*) { ++taps; }, ControlEvent::TouchUpInside);
    w->addSubview(button);
    auto veil = std::make_shared<View>(w->bounds());
    veil->setBackgroundColor(Color(0.5, 0.5, 0.5, 1));
    // Faint but not zero: at 0.3 the veil still takes touches, whereas a view with alpha 0 is
    // skipped in hit testing.
    veil->setAlpha(0.3);
    // The index is far beyond the single subview, which places the veil over the button.
    w->insertSubview(veil, 9);
    EXPECT_FALSE(t::tap(button.get()));
    EXPECT_EQ(taps, 0);
    veil->removeFromSuperview();
    EXPECT_TRUE(t::tap(button.get()));
    EXPECT_EQ(taps, 1);
}

TEST(UiViewTest, TouchesReachTheViewAndGoUpTheChainWhenUnhandled) {
    t::TestWindow w;
    auto log = std::make_shared<TouchLog>(Rect(0, 100, 200, 200));
    auto child = std::make_shared<View>(Rect(10, 10, 50, 50));
    log->addSubview(child);
    w->addSubview(log);
    t::tap(child.get());
    // The child does not handle touches: they reach its superview.
    ASSERT_EQ(log->log.size(), 2u);
    EXPECT_EQ(log->log[0], "began");
    // The tap falls on the child's centre, (25, 25) in its own coordinates; with its origin at
    // (10, 10) that is (35, 35) in the logging view.
    EXPECT_EQ(log->log[1], "ended@35,35");
    t::drag(log.get(), {10, 10}, {100, 10}, 3);
    // A drag in three steps adds one began, three moved and one ended: 2 + 5 = 7.
    EXPECT_EQ(log->log.size(), 7u);
}

// The controller sits behind its view in the chain: a touch the background does not handle arrives
// at the controller, which then ends the editing of a field inside that view.
TEST(UiViewTest, AScreensControllerHearsTouchesOnItsViewAndCanEndEditing) {
    t::TestWindow w;
    struct Screen : ViewController {
        int began = 0;
        void loadView() override {
            auto bg = std::make_shared<ImageView>(Rect(0, 0, 320, 480));
            // Interaction is switched on explicitly, because a background that takes no touches
            // would never be hit and the controller would hear nothing.
            bg->setUserInteractionEnabled(true);
            setView(bg);
        }
        void touchesBegan(const TouchSet&, Event*) override {
            ++began;
            view()->endEditing(true);
        }
    };
    auto screen = std::make_shared<Screen>();
    w->setRootViewController(screen);
    auto field = std::make_shared<TextField>(Rect(10, 10, 200, 30));
    screen->view()->addSubview(field);
    t::typeText(field.get(), "a");
    // An assertion that stops the test: if editing had never started, the check that it ended
    // would pass without proving anything.
    ASSERT_TRUE(field->isEditing());
    // The field covers y 10 to 40, so this point lies on the bare background.
    t::tapAt({160, 200});  // above the keyboard
    EXPECT_EQ(screen->began, 1);
    EXPECT_FALSE(field->isEditing());
}

// The recognizer sits on the page, the field inside it. The test covers a tap on the field, a tap
// on the bare page, a drag, and then the same bare tap with cancelling switched on.
TEST(UiViewTest, ATapRecognizerSeesTapsButLeavesControlsTheirOwn) {
    t::TestWindow w;
    auto page = std::make_shared<TouchLog>(Rect(0, 0, 320, 480));
    w->addSubview(page);
    auto field = std::make_shared<TextField>(Rect(10, 10, 200, 30));
    page->addSubview(field);
    int hides = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](TapGestureRecognizer* r) {
        ++hides;
        // The recognizer's view is the page it was added to, so this reaches the field through its
        // superview.
        r->view()->endEditing(true);
    });
    // Without cancelling, the page gets the whole touch as well as the recognition; the log is
    // checked for that below.
    tap->setCancelsTouchesInView(false);
    page->addGestureRecognizer(tap);
    t::typeText(field.get(), "x");  // the field's own tap: no recognition
    EXPECT_EQ(hides, 0);
    ASSERT_TRUE(field->isEditing());
    t::tapAt({160, 200});  // above the keyboard
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(field->isEditing());
    // Looking for "ended" at position 0 only is a starts-with test; the coordinates that follow do
    // not matter.
    EXPECT_EQ(page->log.back().rfind("ended", 0), 0u);  // the touches were not cancelled
    // A drag is no tap.
    t::drag(page.get(), {100, 300}, {100, 380});
    EXPECT_EQ(hides, 1);
    // Cancelling recognizers take the touch from the view.
    tap->setCancelsTouchesInView(true);
    // Emptied so that the comparison below sees this one tap alone.
    page->log.clear();
    t::tapAt({160, 300});
    EXPECT_EQ(hides, 2);
    // The touch begins before it can be known to be a tap, so "began" is logged; after recognition
    // no "ended" follows. The log class does not override a cancel callback, so a cancellation
    // would leave no entry.
    EXPECT_EQ(page->log, (std::vector<std::string>{"began"}));
}

TEST(UiViewTest, APinchBringsBothFingersToTheView) {
    t::TestWindow w;
    auto v = std::make_shared<testsupport::PinchView>(Rect(0, 0, 320, 400));
    w->addSubview(v);
    // Four even steps from 50 to 150 pass 75, 100, 125 and 150. The starting distance is not
    // recorded, so the first entry is 75 and not 50.
    t::pinch(v.get(), {160, 200}, 50, 150, 4);
    ASSERT_EQ(v->distances.size(), 4u);
    EXPECT_NEAR(v->distances.front(), 75, 1e-9);
    EXPECT_NEAR(v->distances.back(), 150, 1e-9);
}

// Needs no window: the look is worked out from the state flags alone. A state without a title or
// image of its own falls back to the normal one.
TEST(UiViewTest, ButtonPicksItsTitleAndImagesByState) {
    Button b(Rect(0, 0, 80, 30));
    auto normal = Image::create({10, 10}, 1, Color::redColor());
    auto selected = Image::create({10, 10}, 1, Color::blueColor());
    b.setTitle("off");
    b.setTitle("on", ControlState::Selected);
    b.setBackgroundImage(normal);
    b.setBackgroundImage(selected, ControlState::Selected);
    EXPECT_EQ(b.currentTitle(), "off");
    EXPECT_EQ(b.currentBackgroundImage(), normal);
    b.setSelected(true);
    EXPECT_EQ(b.currentTitle(), "on");
    EXPECT_EQ(b.currentBackgroundImage(), selected);
    b.setHighlighted(true);  // selected and pressed: the selected look
    EXPECT_EQ(b.currentBackgroundImage(), selected);
    b.setSelected(false);
    b.setEnabled(false);
    // Now disabled and still highlighted, with no title set for either, so the normal title
    // returns; the label inside the button must follow it.
    EXPECT_EQ(b.currentTitle(), "off");
    EXPECT_EQ(b.titleLabel().text(), "off");
}

// The model values are what frame() and alpha() return; the presentation values are what is drawn
// at the current time. Time moves through advance(), so the halfway point can be hit exactly.
TEST(UiViewTest, AnimationChangesModelAtOnceDrawsInBetweenAndCompletesAfterAdvance) {
    t::TestWindow w;
    auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
    w->addSubview(v);
    bool done = false;
    View::animate(0.35, [&] {
        v->setFrame(Rect(100, 0, 100, 100));
        v->setAlpha(0);
    }, [&](bool finished) { done = finished; });
    // The new values are readable at once, before any time has passed, while the drawn frame is
    // still at the start.
    EXPECT_EQ(v->frame().x(), 100);
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->presentationFrame().x(), 0);
    // Half of 0.35 seconds: x is halfway from 0 to 100, and alpha halfway from 1 to 0.
    t::advance(0.175);
    EXPECT_FALSE(done);
    EXPECT_NEAR(v->presentationFrame().x(), 50, 1e-6);
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-6);
    // The total is now 0.375 seconds, past the end, so the completion has run and the drawn frame
    // equals the model.
    t::advance(0.2);
    EXPECT_TRUE(done);
    EXPECT_EQ(v->presentationFrame().x(), 100);

    // The begin/commit form with a duration and a stop callback.
    int stopped = 0;
    View::beginAnimations("fadeIn");
    View::setAnimationDuration(0.5);
    // Set between begin and commit, like the duration, so that it belongs to this animation.
    View::setAnimationDidStop([&] { ++stopped; });
    v->setAlpha(1);
    View::commitAnimations();
    t::advance(0.45);
    EXPECT_EQ(stopped, 0);
    // After 0.45 of 0.5 seconds an even pace would give just 0.9; asking for more expects a curve
    // that slows towards its end.
    EXPECT_GT(v->presentationAlpha(), 0.9);
    t::advance(0.1);
    EXPECT_EQ(stopped, 1);
}

// Sizes are compared with the height of a single line rather than with fixed numbers, so the test
// holds whichever font is found, as long as the text is wider than 100 points.
TEST(UiViewTest, LabelSizesToItsTextWrappedOrOnOneLine) {
    Label l(Rect(0, 0, 100, 0));
    l.setFont(Font::systemFontOfSize(14));
    l.setText("消防设施详情 fire facility details that wrap");
    l.sizeToFit();
    Size one = l.frame().size;
    // With the default line count the text is not wrapped: the label grows past its old width of
    // 100.
    EXPECT_GT(one.width, 100);
    EXPECT_NEAR(one.height, Font::systemFontOfSize(14).lineHeight(), 1.0);

    // Zero means no limit on the lines. The frame is narrowed again below, since the first
    // sizeToFit() widened it and the text wraps at the current width.
    l.setNumberOfLines(0);
    l.setFrame(Rect(0, 0, 100, 0));
    l.sizeToFit();
    EXPECT_LE(l.frame().width(), 100);
    EXPECT_GT(l.frame().height(), 2 * one.height);

    // The text rect honours a line limit and the bounds' height.
    l.setNumberOfLines(2);
    // The line count passed in decides, not the label's own: the label is set to 2, yet passing 0
    // gives the taller, unlimited height.
    Rect two = l.textRectForBounds(Rect(0, 0, 100, 1000), 2);
    Rect all = l.textRectForBounds(Rect(0, 0, 100, 1000), 0);
    // Room for one line and 2 points more: the second line does not fit and is left out whole.
    Rect low = l.textRectForBounds(Rect(0, 0, 100, one.height + 2), 0);
    EXPECT_GT(two.height(), 1.5 * one.height);
    EXPECT_LT(two.height(), all.height());
    EXPECT_NEAR(low.height(), one.height, 1.0);  // only whole lines that fit
    l.setText("");
    // Empty text takes no room at all, not even the height of a line.
    EXPECT_EQ(l.sizeThatFits({100, 0}), (Size{0, 0}));
}

}  // namespace

namespace {

// A window is drawn over white: what its background leaves uncovered (a
// translucent colour, a fade, a part pixel at the edge) shows white under it.
TEST(UiViewTest, AWindowIsDrawnOverWhite) {
    // Half red over white gives (1, 0.5, 0.5), whether the half comes from the colour or from the
    // window's alpha. In the last case 101 points at 1.5 make 151.5 pixels: white over half of the
    // black column gives 0.5 grey, then red over half of that gives (0.75, 0.25, 0.25).
    struct Case {
        const char* what;
        ui::Color background;
        double alpha;
        double width, scale;
        ui::Color inside, lastColumn;
    } cases[] = {
        {"opaque", ui::Color::redColor(), 1, 100, 2, {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"translucent", {1, 0, 0, 0.5}, 1, 100, 2, {1, 0.5, 0.5, 1}, {1, 0.5, 0.5, 1}},
        {"faded", ui::Color::redColor(), 0.5, 100, 2, {1, 0.5, 0.5, 1}, {1, 0.5, 0.5, 1}},
        // The white covers half the last column as the background does.
        {"half a pixel at the edge", ui::Color::redColor(), 1, 101, 1.5, {1, 0, 0, 1}, {0.75, 0.25, 0.25, 1}},
    };
    for (const auto& c : cases) {
        auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, c.width, 50));
        window->setBackgroundColor(c.background);
        window->setAlpha(c.alpha);
        // Into a frame that held a black picture before.
        auto frame = ui::GraphicsContext::createBitmap(window->bounds().size, c.scale, true);
        frame->setFillColor(ui::Color::blackColor());
        // The fill reaches 10 points past each side, so that a pixel only partly inside the window
        // starts out fully black too.
        frame->fillRect(ui::Rect(-10, -10, c.width + 20, 70));
        window->render(*frame);
        auto img = frame->makeImage();
        // Stops the test here, because the image is used right below.
        ASSERT_TRUE(img) << c.what;
        // The tolerance of 0.02 is about five steps of 255, enough for rounding in 8-bit channels.
        // Alpha is not compared.
        auto near = [](ui::Color a, ui::Color b) {
            return std::abs(a.red() - b.red()) < 0.02 && std::abs(a.green() - b.green()) < 0.02 &&
                   std::abs(a.blue() - b.blue()) < 0.02;
        };
        ui::Color in = img->pixel(img->pixelWidth() / 2, img->pixelHeight() / 2);
        // Taken at half height, so that only the right edge can affect the pixel.
        ui::Color edge = img->pixel(img->pixelWidth() - 1, img->pixelHeight() / 2);
        EXPECT_TRUE(near(in, c.inside)) << c.what << ": " << in.red() << " " << in.green() << " " << in.blue();
        EXPECT_TRUE(near(edge, c.lastColumn)) << c.what << ": " << edge.red() << " " << edge.green() << " " << edge.blue();
    }
}

}  // namespace

namespace {

// A background under opaque subviews may be left unfilled: the frame must
// come out the same, byte for byte, as with every background filled whole,
// over a frame that held another picture, at 1×, 1.5× and 2×. The cases
// that must still fill (translucent, faded, transformed, rounded or part
// covering subviews, soft clips, part pixels) show the background if they
// do not.
TEST(UiViewTest, BackgroundsUnderOpaqueSubviewsDrawTheSamePixels) {
    using ui::Color;
    using ui::Rect;
    using ui::View;
    // Builds a view with a frame and a background; the cases use it for both the covering views
    // and the clear lists.
    auto view = [](Rect frame, Color background) {
        auto v = std::make_shared<View>(frame);
        v->setBackgroundColor(background);
        return v;
    };
    const Color red = Color::redColor(), blue = Color::blueColor();
    struct Case {
        const char* what;
        Rect parentFrame;
        // Adds the case's subviews to the parent, and may change the grandparent. It runs afresh
        // for each scale, so it must not rely on anything kept from an earlier run.
        std::function<void(View& parent, View& grandparent)> build;
    } cases[] = {
        {"opaque, all of it", Rect(10, 10, 100, 80), [&](View& p, View&) { p.addSubview(view(Rect(0, 0, 100, 80), red)); }},
        {"opaque, beyond it, clipped", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             // The subview sticks out on all four sides; the clip cuts it back to the parent,
             // which it then covers completely.
             p.setClipsToBounds(true);
             p.addSubview(view(Rect(-5, -5, 120, 100), red));
         }},
        {"translucent", Rect(10, 10, 100, 80), [&](View& p, View&) { p.addSubview(view(Rect(0, 0, 100, 80), {1, 0, 0, 0.5})); }},
        {"faded", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             auto c = view(Rect(0, 0, 100, 80), red);
             c->setAlpha(0.5);
             p.addSubview(c);
         }},
        {"rotated", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             auto c = view(Rect(0, 0, 100, 80), red);
             c->setTransform(ui::AffineTransform::rotation(0.05));
             p.addSubview(c);
         }},
        {"scaled down", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             auto c = view(Rect(0, 0, 100, 80), red);
             // Shrinking about the centre opens a rim of 5 points at the left and right and 4 at
             // the top and bottom.
             c->setTransform(ui::AffineTransform::scale(0.9, 0.9));
             p.addSubview(c);
         }},
        {"rounded", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             auto c = view(Rect(0, 0, 100, 80), red);
             c->layer().setCornerRadius(8);
             p.addSubview(c);
         }},
        {"hidden", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             auto c = view(Rect(0, 0, 100, 80), red);
             c->setHidden(true);
             p.addSubview(c);
         }},
        {"part: a corner and a band with a part-pixel edge", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             // Leaves the upper right quarter open, and a strip from y 50 to 50.3 across the whole
             // width that is thinner than a pixel.
             p.addSubview(view(Rect(0, 0, 50, 50), red));
             p.addSubview(view(Rect(0, 50.3, 100, 29.7), blue));
         }},
        {"bands meeting inside pixels, out of order", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             // The bands cover 0 to 30.25, 30.25 to 55.75 and 55.75 to 80 without a gap, but they
             // meet inside a pixel, where two soft edges together still let the background
             // through.
             p.addSubview(view(Rect(0, 30.25, 100, 25.5), blue));
             p.addSubview(view(Rect(0, 0, 100, 30.25), red));
             p.addSubview(view(Rect(0, 55.75, 100, 24.25), red));
         }},
        {"a column", Rect(10, 10, 100, 80), [&](View& p, View&) { p.addSubview(view(Rect(70, -10, 30, 100), red)); }},
        {"cells in a clear scrolled list", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             p.addSubview(view(Rect(0, 0, 100, 12), blue));
             auto list = view(Rect(0, 12, 100, 68), Color::clearColor());
             list->setClipsToBounds(true);
             // Scrolled by 7.3, the five cells reach from -7.3 to 72.7 in a list 68 high: they
             // fill it, with their seams at part pixels.
             list->setBounds(Rect(0, 7.3, 100, 68));
             for (int i = 0; i < 5; ++i) list->addSubview(view(Rect(0, i * 16, 100, 16), i % 2 ? red : blue));
             p.addSubview(list);
         }},
        {"cells in a clear list that does not clip", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             auto list = view(Rect(0, 10, 100, 50), Color::clearColor());
             // The cells run from -10 to 70 in the list, which is 0 to 80 in the parent. They
             // cover it although the list's own frame does not, since nothing clips them.
             for (int i = 0; i < 5; ++i) list->addSubview(view(Rect(0, i * 16 - 10, 100, 16), i % 2 ? red : blue));
             p.addSubview(list);
         }},
        // What is left uncovered is several boxes.
        {"an L left by a corner", Rect(10, 10, 100, 80), [&](View& p, View&) { p.addSubview(view(Rect(40, 30, 60, 50), red)); }},
        {"a frame left by one in the middle", Rect(10, 10, 100, 80),
         [&](View& p, View&) { p.addSubview(view(Rect(20, 15, 50, 40), red)); }},
        {"holes at part pixels", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             p.addSubview(view(Rect(10.25, 12.5, 30.3, 20.7), red));
             p.addSubview(view(Rect(55.5, 40.75, 20.4, 25.1), blue));
             p.addSubview(view(Rect(0.5, 60, 99.25, 10), red));
         }},
        {"overlapping covers, one across another's hole", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             p.addSubview(view(Rect(20, 20, 40, 40), red));
             p.addSubview(view(Rect(10, 35, 80, 10), blue));
             p.addSubview(view(Rect(30, 0, 10, 80), red));
         }},
        {"out over the clip at a corner", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             p.setClipsToBounds(true);
             p.addSubview(view(Rect(70, -20, 50, 50), red));
             p.addSubview(view(Rect(-10, 60, 40, 40), blue));
         }},
        {"out over the grandparent's clip", Rect(60, 50, 100, 80),
         [&](View& p, View& g) {
             // The parent starts at (60, 50) in a grandparent of 120 by 100, so only its upper
             // left 60 by 50 points can be seen.
             g.setClipsToBounds(true);
             p.addSubview(view(Rect(10, 10, 30, 30), red));
         }},
        {"more holes than boxes kept", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             // Thirty-five cells with gaps of 4 points across and 4.5 down; the rows start on half
             // points in turn, so some edges fall inside pixels.
             for (int i = 0; i < 7; ++i)
                 for (int j = 0; j < 5; ++j) p.addSubview(view(Rect(2 + i * 14, 3 + j * 15.5, 10, 11), (i + j) % 2 ? red : blue));
         }},
        {"a few cells under a clear title bar", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             p.addSubview(view(Rect(0, 0, 100, 12), Color::clearColor()));
             auto list = view(Rect(0, 12, 100, 68), Color::clearColor());
             list->setClipsToBounds(true);
             list->setBounds(Rect(0, 3.5, 100, 68));
             // The rows leave 8 points free at the right, left and right in turn, with a 1-point
             // gap between them. The last one ends at 47 - 3.5 = 43.5, so the rest of the 68-point
             // list stays open.
             for (int i = 0; i < 3; ++i) list->addSubview(view(Rect(i == 1 ? 8 : 0, i * 16, 92, 15), i % 2 ? red : blue));
             p.addSubview(list);
         }},
        {"moving in from the side (all of it at the end)", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             os::RunLoop::main().resetManual();
             auto c = view(Rect(50, 0, 100, 80), red);
             p.addSubview(c);
             // The model frame covers the parent at once, but the drawn one still starts at x 50.
             // Judging cover by the model would leave the left half unfilled.
             View::animate(10, [&] { c->setFrame(Rect(0, 0, 100, 80)); }, [](bool) {});
         }},
        {"cells in a clear list scrolling back (midway)", Rect(10, 10, 100, 80),
         [&](View& p, View&) {
             os::RunLoop::main().resetManual();
             auto list = view(Rect(0, 12, 100, 68), Color::clearColor());
             list->setClipsToBounds(true);
             // An origin of -23 pushes the cells down and leaves 23 points open above them. The
             // model goes to 0 at once, while at 3.3 of the 10 seconds part of that opening is
             // still drawn.
             list->setBounds(Rect(0, -23, 100, 68));
             for (int i = 0; i < 5; ++i) list->addSubview(view(Rect(0, i * 16, 100, 16), i % 2 ? red : blue));
             p.addSubview(list);
             View::animate(10, [&] { list->setBounds(Rect(0, 0, 100, 68)); }, [](bool) {});
             os::RunLoop::main().advance(3.3);
         }},
        {"at a part pixel", Rect(10.3, 10, 100, 80), [&](View& p, View&) { p.addSubview(view(Rect(0, 0, 100, 80), red)); }},
        {"under a rounded clip", Rect(0, 0, 100, 80),
         [&](View& p, View& g) {
             g.setClipsToBounds(true);
             // The parent shares the grandparent's upper left corner, so the rounding cuts into
             // the parent's own area.
             g.layer().setCornerRadius(12);
             p.addSubview(view(Rect(0, 0, 100, 80), red));
         }},
        {"under a faded, moved grandparent", Rect(10, 10, 100, 80),
         [&](View& p, View& g) {
             g.setAlpha(0.6);
             g.setTransform(ui::AffineTransform::translation(3, 4));
             p.addSubview(view(Rect(0, 0, 100, 80), red));
         }},
    };
    for (const auto& c : cases)
        for (double scale : {1.0, 1.5, 2.0}) {
            // A new tree for each scale, since the build step adds subviews and may start an
            // animation.
            auto window = std::make_shared<ui::Window>(Rect(0, 0, 130, 110));
            window->setBackgroundColor(Color::whiteColor());
            // Window, grandparent and parent have different colours, so a background wrongly left
            // out changes the pixels whichever of them it belongs to.
            auto grandparent = view(Rect(0, 0, 120, 100), Color(1, 1, 0, 1));
            auto parent = view(c.parentFrame, Color::greenColor());
            auto label = std::make_shared<ui::Label>(Rect(5, 5, 90, 20));
            label->setText("火警 12");
            // Added before the case's views, so it lies beneath them and shows only where they
            // leave it uncovered.
            parent->addSubview(label);
            c.build(*parent, *grandparent);
            grandparent->addSubview(parent);
            window->addSubview(grandparent);
            std::vector<std::vector<unsigned char>> frames;
            // The same tree is drawn twice at the same moment, first with each background filled,
            // then with skipping; no time passes in between, so a running animation stands equally
            // in both.
            for (bool skip : {false, true}) {
                View::setSkipsCoveredBackgrounds(skip);
                auto frame = ui::GraphicsContext::createBitmap(window->bounds().size, scale, true);
                frame->setFillColor(Color::blackColor());
                frame->fillRect(Rect(0, 0, 130, 110));
                frame->setFillColor(Color(0, 1, 1, 1));
                // The old picture is cyan on the left and black on the right, its border at 65.5,
                // so unpainted places differ from each colour the views use there.
                frame->fillRect(Rect(0, 0, 65.5, 110));
                window->render(*frame);
                cairo_surface_t* s = cairo_get_target(frame->cairo());
                // Cairo may hold back drawing; the surface must be flushed before its bytes are
                // read directly.
                cairo_surface_flush(s);
                const unsigned char* data = cairo_image_surface_get_data(s);
                // Copied because the bytes belong to the surface, which does not outlive this
                // pass. The stride counts whole rows in memory, including any padding.
                frames.emplace_back(data, data + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s));
            }
            // The setting is shared by all views, so it is left switched on for whatever runs
            // next.
            View::setSkipsCoveredBackgrounds(true);
            // Compared as a plain truth value, so that a failure prints the case and scale rather
            // than thousands of bytes.
            EXPECT_TRUE(frames[0] == frames[1]) << c.what << " at " << scale << "×";
            // Longer than the 10-second animations, so none of them is still running when the next
            // tree is built.
            os::RunLoop::main().advance(20);
        }
}

}  // namespace
