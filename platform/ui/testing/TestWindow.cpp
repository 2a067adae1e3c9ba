/*
 * Clears the state that tests share (run loop clock, first responder, keyboard, application,
 * animations, screen size) before a test's window appears, then empties the window and resets the
 * clock and keyboard when it goes.
 */
#include "ui/testing/TestWindow.h"

#include "os/RunLoop.h"
#include "ui/Application.h"
#include "ui/Keyboard.h"
#include "ui/View.h"

namespace ui::testing {

TestWindow::TestWindow(const Rect& bounds) {
    os::RunLoop::main().resetManual();
    if (auto* r = Responder::firstResponder()) r->resignFirstResponder();
    Keyboard::shared().reset();
    Application::shared().reset();
    View::setAnimationsEnabled(true);
    Screen::setMainBounds(bounds);
    window_ = std::make_shared<Window>(bounds);
    window_->setBackgroundColor(Color::whiteColor());
    window_->makeKeyAndVisible();
}

TestWindow::~TestWindow() {
    if (auto* r = Responder::firstResponder()) r->resignFirstResponder();
    window_->setRootViewController(nullptr);
    // Walks a copy, since each removal changes the window's own list.
    for (auto& s : std::vector<std::shared_ptr<View>>(window_->subviews())) s->removeFromSuperview();
    os::RunLoop::main().resetManual();
    Keyboard::shared().reset();
}

}  // namespace ui::testing
