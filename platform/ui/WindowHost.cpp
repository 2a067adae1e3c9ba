#include "ui/WindowHost.h"

#include "os/RunLoop.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/DatePicker.h"
#include "ui/GraphicsContext.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/PickerView.h"
#include "ui/Responder.h"
#include "ui/ScrollView.h"
#include "ui/Snapshot.h"
#include "ui/Window.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace ui {

namespace {
// The event that ends the host's wait when work reaches the main run loop.
std::atomic<Uint32> gWakeEvent{static_cast<Uint32>(-1)};

void wakeHost() {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = gWakeEvent.load();
    SDL_PushEvent(&e);
}

double seconds() { return SDL_GetTicks64() / 1000.0; }
}  // namespace

WindowHost::WindowHost(Window& window, double scale) : window_(window), scale_(scale > 0 ? scale : 2.0) {}

WindowHost::~WindowHost() {
    if (sdlWindow_) {
        os::RunLoop::main().setWaker(nullptr);
        SDL_DestroyWindow(sdlWindow_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

bool WindowHost::displayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

bool WindowHost::open(const std::string& title) {
    if (sdlWindow_) return true;
    if (!displayAvailable()) return false;
    // The window's framebuffer is the video driver's own (shared memory on
    // X11), never one behind an SDL renderer's GL context: such a context,
    // current on the main thread, keeps the GL views' contexts from being
    // made current there.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window host: no video: %s\n", SDL_GetError());
        return false;
    }
    Rect b = window_.bounds();
    int w = static_cast<int>(b.width() * scale_), h = static_cast<int>(b.height() * scale_);
    sdlWindow_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
    if (!sdlWindow_) {
        std::fprintf(stderr, "window host: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (!SDL_GetWindowSurface(sdlWindow_)) {
        std::fprintf(stderr, "window host: %s\n", SDL_GetError());
        SDL_DestroyWindow(sdlWindow_);
        sdlWindow_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_StartTextInput();
    if (gWakeEvent.load() == static_cast<Uint32>(-1)) gWakeEvent.store(SDL_RegisterEvents(1));
    if (gWakeEvent.load() != static_cast<Uint32>(-1)) os::RunLoop::main().setWaker(&wakeHost);
    // Shown on a desktop: links go to the desktop's opener.
    if (!Application::shared().hasURLOpener()) Application::shared().setURLOpener(&Application::desktopOpener);
    draw();
    return true;
}

Point WindowHost::toWindow(int x, int y) const { return {x / scale_, y / scale_}; }

std::string WindowHost::writeShot() {
    std::string dir = shotsDir_;
    if (dir.empty()) {
        const char* env = std::getenv("ZQ_SHOTS_DIR");
        dir = env && *env ? env : "shots";
    }
    std::string path = (std::filesystem::path(dir) / ("screen-" + std::to_string(++shots_) + ".png")).string();
    if (!Snapshot::writePng(window_, path, scale_)) return {};
    std::printf("window host: wrote %s\n", path.c_str());
    return path;
}

void WindowHost::wheel(Point at, double dx, double dy, bool zoom) {
    if (dx == 0 && dy == 0) return;
    if (zoom) {
        // A pinch around the pointer: up spreads the fingers.
        double from = 60, to = dy > 0 || (dy == 0 && dx > 0) ? 80 : 45;
        window_.fingersDown({{at.x - from / 2, at.y}, {at.x + from / 2, at.y}});
        window_.fingersMoved({{at.x - to / 2, at.y}, {at.x + to / 2, at.y}});
        window_.fingersUp({{at.x - to / 2, at.y}, {at.x + to / 2, at.y}});
        return;
    }
    // The nearest scroll view under the pointer that moves that way.
    if (Keyboard::shared().covers(at)) return;
    window_.layoutIfNeeded();
    bool vertical = dy != 0;
    // Over a date or row picker the wheel turns the wheel under the pointer
    // a row a notch (down: the later rows).
    if (vertical) {
        const int notches = dy > 0 ? -std::max(1, static_cast<int>(std::lround(dy)))
                                   : std::max(1, static_cast<int>(std::lround(-dy)));
        for (View* v = window_.hitTest(at, nullptr); v; v = v->superview()) {
            if (auto* dp = dynamic_cast<DatePicker*>(v)) {
                dp->turnByWheel(v->convertPointFromView(at, nullptr), notches);
                return;
            }
            if (auto* pv = dynamic_cast<PickerView*>(v)) {
                pv->turnByWheel(v->convertPointFromView(at, nullptr), notches);
                return;
            }
            if (dynamic_cast<ScrollView*>(v)) break;
        }
    }
    for (View* v = window_.hitTest(at, nullptr); v; v = v->superview()) {
        auto* sv = dynamic_cast<ScrollView*>(v);
        if (!sv || !sv->canScrollAlong(vertical)) continue;
        double step = wheelStep();
        sv->scrollByWheel(vertical ? Point{0, -dy * step} : Point{dx * step, 0});
        return;
    }
}

double WindowHost::wheelStep() {
    static const double line = Font::systemFontOfSize(17).lineHeight();
    return line;
}

void WindowHost::draw() {
    SDL_Surface* out = sdlWindow_ ? SDL_GetWindowSurface(sdlWindow_) : nullptr;
    if (!out) return;
    if (!frame_) frame_ = GraphicsContext::createBitmap(window_.bounds().size, scale_, true);
    lastDraw_ = seconds();
    dirty_ = false;
    ++draws_;
    // What moves asks again while it is drawn.
    Window::clearRedrawAt();
    window_.render(*frame_);
    animatingAtDraw_ = Animator::shared().isAnimating();
    cairo_surface_t* s = cairo_get_target(frame_->cairo());
    cairo_surface_flush(s);
    const int w = std::min(cairo_image_surface_get_width(s), out->w);
    const int h = std::min(cairo_image_surface_get_height(s), out->h);
    if (SDL_MUSTLOCK(out) && SDL_LockSurface(out) != 0) return;
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s),
                      out->format->format, out->pixels, out->pitch);
    if (SDL_MUSTLOCK(out)) SDL_UnlockSurface(out);
    SDL_UpdateWindowSurface(sdlWindow_);
    // Where the video driver has no framebuffer of its own, SDL keeps the
    // window's pixels in a texture behind a GL context of its own; it is let
    // go between turns (SDL makes it current again when it next draws).
    if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(sdlWindow_, nullptr);
}

double WindowHost::sleepTime(double limit) {
    auto& loop = os::RunLoop::main();
    double wait = limit;
    // Armed before the looks below: work that comes after them ends the wait.
    if (gWakeEvent.load() != static_cast<Uint32>(-1)) wait = std::min(wait, loop.armWaker());
    else wait = std::min(wait, kFrameInterval);  // nothing wakes the wait: look again each frame
    if (Window::takeRedrawRequest()) dirty_ = true;
    if (dirty_ || animatingAtDraw_ || Animator::shared().isAnimating())
        wait = std::min(wait, lastDraw_ + kFrameInterval - seconds());
    double at = Window::nextRedrawAt();
    if (at != std::numeric_limits<double>::infinity()) wait = std::min(wait, at - loop.now());
    return std::max(0.0, wait);
}

bool WindowHost::wantsDrawing() {
    if (lastDraw_ >= 0 && seconds() - lastDraw_ < kFrameInterval - 0.001) return false;  // the next turn draws it
    return dirty_ || animatingAtDraw_ || Animator::shared().isAnimating() ||
           Window::nextRedrawAt() <= os::RunLoop::main().now();
}

bool WindowHost::step(double waitSeconds) {
    if (!sdlWindow_) return false;
    SDL_Event e;
    const double wait = sleepTime(waitSeconds);
    bool got;
    if (wait <= 0) got = SDL_PollEvent(&e) != 0;
    else if (wait == std::numeric_limits<double>::infinity()) got = SDL_WaitEvent(&e) != 0;
    else got = SDL_WaitEventTimeout(&e, static_cast<int>(std::min(std::ceil(wait * 1000), 1e9))) != 0;
    while (got) {
        switch (e.type) {
            case SDL_QUIT: return false;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) return false;
                // Shown again or uncovered: its pixels are drawn anew (focus and pointer changes show nothing).
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                    e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    dirty_ = true;
                    ++exposures_;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    mouseDown_ = true;
                    dirty_ = true;
                    window_.touchBegan(toWindow(e.button.x, e.button.y));
                }
                break;
            case SDL_MOUSEMOTION:
                if (mouseDown_) {
                    dirty_ = true;
                    window_.touchMoved(toWindow(e.motion.x, e.motion.y));
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && mouseDown_) {
                    mouseDown_ = false;
                    dirty_ = true;
                    window_.touchEnded(toWindow(e.button.x, e.button.y));
                }
                break;
            case SDL_MOUSEWHEEL: {
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
#if SDL_VERSION_ATLEAST(2, 0, 18)
                double dx = e.wheel.preciseX, dy = e.wheel.preciseY;
#else
                double dx = e.wheel.x, dy = e.wheel.y;
#endif
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
                dirty_ = true;
                wheel(toWindow(mx, my), dx, dy, (SDL_GetModState() & KMOD_CTRL) != 0);
                break;
            }
            case SDL_TEXTINPUT:
                dirty_ = true;
                window_.typeText(e.text.text);
                break;
            case SDL_KEYDOWN:
                dirty_ = true;
                // As typed text: never to a field behind a modal box.
                if (e.key.keysym.sym == SDLK_BACKSPACE) window_.deleteBackward();
                else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) window_.returnKey();
                else if (e.key.keysym.sym == SDLK_ESCAPE) {
                    if (auto* r = Window::keyResponder()) r->resignFirstResponder();
                }
                if (e.key.keysym.sym == SDLK_F12) writeShot();
                break;
            default: break;  // the wake event among them: the work is run below
        }
        got = SDL_PollEvent(&e) != 0;
    }
    // One turn of the run loop's work: a slice of what is posted and the
    // timers due, however much waits; the rest in the next turns, after the
    // input and drawing of this one. A manual clock (a test's) is moved on
    // by the real time that passed (after a stall, by no more than the wait
    // asked for).
    auto& loop = os::RunLoop::main();
    double now = seconds();
    loop.runTurn(loop.manual() && lastTick_ > 0 ? std::min(now - lastTick_, std::max(0.25, wait)) : 0);
    lastTick_ = now;
    if (loop.tasksRun() != tasksSeen_) {
        tasksSeen_ = loop.tasksRun();
        dirty_ = true;
    }
    if (Window::takeRedrawRequest()) dirty_ = true;
    if (wantsDrawing()) draw();
    return true;
}

void WindowHost::run() {
    running_ = true;
    while (running_ && step(std::numeric_limits<double>::infinity())) {
    }
    running_ = false;
}

}  // namespace ui
