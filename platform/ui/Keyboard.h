#pragma once
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace ui {

class GraphicsContext;

// The on-screen keyboard: 216 points high at the bottom of the screen. It
// shows while a text input edits and posts the keyboard notifications on the
// default notification centre; userInfo holds "frameBegin" and "frameEnd"
// ([x, y, width, height]) and "animationDuration". While it shows, the key
// window draws a stand-in of it and every touch on it is the keyboard's: a
// letter, digit or space types, "⌫" deletes, "return" is the return key, and
// a number pad's "Done" accessory ends the editing. Nothing under it is
// touched. A modal box (alert, action sheet) puts it away: while one shows
// over an input it does not hold, the keyboard neither shows nor takes
// touches, and no key reaches that input.
class Keyboard {
public:
    static constexpr double kHeight = 216;
    static constexpr const char* WillShowNotification = "KeyboardWillShowNotification";
    static constexpr const char* DidShowNotification = "KeyboardDidShowNotification";
    static constexpr const char* WillHideNotification = "KeyboardWillHideNotification";
    static constexpr const char* DidHideNotification = "KeyboardDidHideNotification";

    // The "Done" accessory of a number pad, in the keyboard's own coordinates.
    static inline const Rect kDoneFrame{0, 163, 106, 53};

    // How far a view of that height must move up so that a field whose top
    // lies at fieldTop keeps `clearance` points above the keyboard; 0 or less
    // means it is clear. Screens move by it as their own rule says.
    static double overlap(double fieldTop, double viewHeight, double clearance = 0);

    static Keyboard& shared();
    bool isVisible() const;
    Rect frame() const;  // where it is (or would be) on screen

    void editingBegan();
    // Hides unless another input takes over the editing.
    void editingEnded();
    void reset() { visible_ = false; }

    // The editing input wants a number pad (only then is there a "Done").
    bool isNumberPad() const;
    // The "Done" button in window coordinates; empty when there is none.
    Rect doneFrame() const;
    // Whether a touch at that window point falls on the keyboard.
    bool covers(Point windowPoint) const;
    // A finger lifted at that window point presses the key there (a touch
    // between the keys presses nothing); false when it is off the keyboard.
    bool pressKey(Point windowPoint);

    // One key of the stand-in, in window coordinates.
    struct Key {
        enum class Kind { Text, Backspace, Return, Done, Inert };
        Rect frame;
        std::string title;
        Kind kind = Kind::Text;
        std::string text;  // what a Text key types
    };
    std::vector<Key> keys() const;
    // Draws the stand-in over the window (window coordinates).
    void draw(GraphicsContext& ctx) const;

private:
    bool visible_ = false;
};

}  // namespace ui
