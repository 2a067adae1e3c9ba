#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "ui/Geometry.h"

struct SDL_Window;

namespace ui {

class GraphicsContext;
class Window;

// Shows a window's drawing in a desktop window at 2×, on the main run loop's
// real clock. The window is composed on the CPU (views, and the pictures GL
// views presented from their own offscreen contexts) and copied to the
// desktop window's own framebuffer: the host makes no GL context, so the
// main thread stays free for the views' contexts. The mouse is the finger (press, drag, release); typed text
// (UTF-8, input methods included) goes to the focused field; Backspace and
// Return edit, Escape puts the keyboard away; the wheel scrolls the scroll
// view under the pointer (ctrl + wheel pinches, for views that zoom); F12
// writes a PNG of the screen. Without a display it does
// not start. Under a test's manual clock, each turn moves the clock on by
// the real time that passed, so animations play.
//
// The window is drawn only when something may have changed: input came,
// work ran on the main run loop, a view asked for display (a GL view's new
// picture among them: live video is drawn at the pictures' own rate), or
// something moves (an animation, a spinner), at most 60 times a second.
// In between the host sleeps until the next event, post or timer.
class WindowHost {
public:
    explicit WindowHost(Window& window, double scale = 2.0);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Whether a display is there to show a window on.
    static bool displayAvailable();
    // Opens the desktop window; false without a display.
    bool open(const std::string& title);
    bool isOpen() const { return sdlWindow_ != nullptr; }
    // The desktop window (tests read back what it shows).
    SDL_Window* sdlWindow() const { return sdlWindow_; }
    // Runs until the desktop window is closed (or stop()).
    void run();
    void stop() { running_ = false; }
    // One turn: events (waiting at most waitSeconds for one, for work on
    // the main run loop or for the next frame), one turn of the run loop's
    // work (os::RunLoop::runTurn: a bounded slice of the posted work, then
    // the timers due; what is left waits for the next turn, which comes at
    // once), and drawing when something changed. False once the window was
    // closed.
    bool step(double waitSeconds = 0.016);
    // How many times the window was drawn, and how many times the desktop
    // asked for its pixels again (shown or uncovered), for tests.
    std::uint64_t drawCount() const { return draws_; }
    std::uint64_t exposureCount() const { return exposures_; }
    // The shortest time between two drawings.
    static constexpr double kFrameInterval = 1.0 / 60;
    // Where F12 writes its pictures (default: $ZQ_SHOTS_DIR, else "shots").
    void setShotsDirectory(std::string dir) { shotsDir_ = std::move(dir); }
    std::string writeShot();
    // The mouse wheel at a point (window coordinates): notches up (dy > 0)
    // show what lies above in the nearest scroll view under the pointer that
    // scrolls that way, right (dx > 0) what lies to the right; no view under
    // the pointer is touched. With zoom (ctrl held) up spreads two fingers
    // around the pointer and down pinches them.
    void wheel(Point at, double dx, double dy, bool zoom);
    // Points the content moves per wheel notch: a line of text.
    static double wheelStep();

private:
    void draw();
    // How long the next wait may last, at most `limit` (seconds).
    double sleepTime(double limit);
    // Whether the window should be drawn now (something changed or moves).
    bool wantsDrawing();
    Point toWindow(int x, int y) const;

    Window& window_;
    double scale_;
    SDL_Window* sdlWindow_ = nullptr;
    bool running_ = false;
    bool mouseDown_ = false;
    int shots_ = 0;
    double lastTick_ = 0;
    double lastDraw_ = -1;            // SDL seconds
    bool dirty_ = true;               // something changed since the last drawing
    bool animatingAtDraw_ = false;    // an animation moved at the last drawing
    std::uint64_t tasksSeen_ = 0;     // the run loop's task count at the last look
    std::uint64_t draws_ = 0;
    std::uint64_t exposures_ = 0;
    std::string shotsDir_;
    std::unique_ptr<GraphicsContext> frame_;  // drawn into every turn
};

}  // namespace ui
