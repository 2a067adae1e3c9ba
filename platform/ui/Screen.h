#pragma once
#include "ui/Geometry.h"

namespace ui {

// The device screen: 320 × 480 points at 2 pixels per point unless a test sets another.
class Screen {
public:
    static Rect mainBounds();
    static void setMainBounds(const Rect& bounds);
    static double scale() { return 2.0; }
};

}  // namespace ui
