/*
 * Updates a touch and converts its window positions into a view's coordinates; a null view gives
 * window coordinates.
 */
#include "ui/Touch.h"

#include "ui/View.h"

namespace ui {

Touch::Touch(Window* window, View* view, Point p, double t)
    : window_(window), view_(view), point_(p), previous_(p), timestamp_(t) {}

void Touch::moveTo(Point p, double t, Phase phase) {
    // Must run before point_ is overwritten, or the last move is lost.
    previous_ = point_;
    point_ = p;
    timestamp_ = t;
    phase_ = phase;
}

Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFromView(point_, nullptr) : point_;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

}  // namespace ui
