#pragma once
#include "ui/Geometry.h"

namespace ui {

// The on-screen keyboard: 216 points high at the bottom of the screen. It
// shows while a text input edits and posts the keyboard notifications on the
// default notification centre; userInfo holds "frameBegin" and "frameEnd"
// ([x, y, width, height]) and "animationDuration".
class Keyboard {
public:
    static constexpr double kHeight = 216;
    static constexpr const char* WillShowNotification = "KeyboardWillShowNotification";
    static constexpr const char* DidShowNotification = "KeyboardDidShowNotification";
    static constexpr const char* WillHideNotification = "KeyboardWillHideNotification";
    static constexpr const char* DidHideNotification = "KeyboardDidHideNotification";

    static Keyboard& shared();
    bool isVisible() const { return visible_; }
    Rect frame() const;  // where it is (or would be) on screen

    void editingBegan();
    // Hides unless another input takes over the editing.
    void editingEnded();
    void reset() { visible_ = false; }

private:
    bool visible_ = false;
};

}  // namespace ui
