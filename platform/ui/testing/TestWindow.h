#pragma once
#include <memory>

#include "ui/Window.h"

namespace ui::testing {

// A fresh key window (320 × 480 unless given) over a manual run loop clock,
// with the keyboard down and no first responder. Tests make one each.
class TestWindow {
public:
    explicit TestWindow(const Rect& bounds = Rect(0, 0, 320, 480));
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    Window& window() { return *window_; }
    Window* operator->() { return window_.get(); }

private:
    std::shared_ptr<Window> window_;
};

}  // namespace ui::testing
