/*
 * Holds one screen rectangle for the whole process, 320 by 480 until set.
 */
#include "ui/Screen.h"

namespace ui {

namespace {
Rect& bounds() {
    static Rect b(0, 0, 320, 480);
    return b;
}
}  // namespace

Rect Screen::mainBounds() { return bounds(); }
void Screen::setMainBounds(const Rect& b) { bounds() = b; }

}  // namespace ui
