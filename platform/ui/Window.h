#pragma once
#include <memory>
#include <vector>

#include "ui/Screen.h"
#include "ui/View.h"

namespace ui {

class GraphicsContext;
class Image;
class ViewController;

// The root of a view tree. The key window receives touches (mouse in the
// window host, the test driver in tests) and holds the app's overlays.
class Window : public View {
public:
    static constexpr double LevelNormal = 0;
    static constexpr double LevelStatusBar = 1000;
    static constexpr double LevelAlert = 2000;

    explicit Window(const Rect& frame = Screen::mainBounds());
    ~Window() override;

    static Window* keyWindow();
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const { return keyWindow() == this; }

    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> vc);
    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }

    // One finger: began at a point (window coordinates), moved, ended or
    // cancelled. On the key window a finger that goes down on the keyboard
    // presses its keys and reaches no view.
    void touchBegan(Point p) { fingersDown({p}); }
    void touchMoved(Point p) { fingersMoved({p}); }
    void touchEnded(Point p) { fingersUp({p}); }
    void touchCancelled();
    // Several fingers at once (a pinch): all go to the view under the first.
    void fingersDown(const std::vector<Point>& points);
    void fingersMoved(const std::vector<Point>& points);
    void fingersUp(const std::vector<Point>& points);
    bool isTouching() const { return !touches_.empty(); }
    // Keys (the window host's keyboard, the test driver's typing) go to
    // keyResponder(): the first responder, but never one behind a modal box.
    void typeText(const std::string& text);
    void deleteBackward() override;
    void returnKey() override;

    // While the keyboard shows over this key window, the window's subview
    // that holds the input being edited moves up so that the input's bottom
    // keeps kKeyboardMargin points above the keyboard (never so far that the
    // input's top leaves the window), and moves back when the editing ends.
    // Reckoned from where the screen itself put the input: before each touch,
    // each drawing and after each change of the editing input, so a screen
    // that moves its own view out of the keyboard's way is left as it is.
    static constexpr double kKeyboardMargin = 8;
    void keepEditingInSight();
    // How far the window moved the editing input's view up (0: not moved).
    double keyboardShift() const { return shift_; }

    // The modal box shown over this window (the topmost alert or action
    // sheet), or null.
    View* modalView() const;
    // The responder keys reach: the first responder, or none while a modal
    // box over the key window does not hold it.
    static Responder* keyResponder();

    // Lays out and draws the window into a context (points), over white.
    void render(GraphicsContext& ctx);
    // The window's picture at the given scale (lays out first).
    std::shared_ptr<Image> snapshot(double scale = 2.0);
    bool writePng(const std::string& path, double scale = 2.0);

    // What makes a shown window draw again besides input and the run loop's
    // work: a view marked for display (any thread: a GL layer's new picture
    // wakes the main run loop for it), and drawing that moves with the clock
    // (a spinner, a marquee), which asks while it draws for its next frame
    // at a time on the main run loop's clock.
    static void requestRedraw();
    static void requestRedrawAt(double loopTime);
    // The window host: takes the pending request (true once per request).
    static bool takeRedrawRequest();
    // The earliest frame asked for (infinity: none); the host clears it
    // before it draws, and the drawing asks again.
    static double nextRedrawAt();
    static void clearRedrawAt();

private:
    std::shared_ptr<ViewController> root_;
    double level_ = LevelNormal;
    bool visible_ = false;
    TouchSet touchSet() const;
    bool coversItsPixels(GraphicsContext& ctx) const;
    std::vector<std::unique_ptr<Touch>> touches_;
    std::vector<Point> downAt_;
    std::shared_ptr<View> touchView_;
    bool keyboardTouch_ = false;  // the finger went down on the keyboard
    std::weak_ptr<View> shifted_;  // the subview moved up for the keyboard
    double shift_ = 0;
};

}  // namespace ui
