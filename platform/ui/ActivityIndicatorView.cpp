/*
 * Draws a spinner of twelve fading spokes whose position is worked out from the run loop's clock
 * at each draw, so no step counter is kept. Starting and stopping just set a flag and the hidden
 * state. While the flag is set, each draw books the next one, and that chain keeps the spinner
 * turning.
 */
#include "ui/ActivityIndicatorView.h"

#include "os/RunLoop.h"
#include "ui/GraphicsContext.h"
#include "ui/Window.h"

#include <cairo.h>

#include <cmath>

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(Style style) : ActivityIndicatorView(Rect{}, style) {
    // The size depends on style_, so it is asked for after the other constructor has set it.
    Size s = sizeThatFits({});
    setFrame(Rect({0, 0}, s));
}

ActivityIndicatorView::ActivityIndicatorView(const Rect& frame, Style style)
    : View(frame), style_(style), color_(style == Style::Gray ? Color::grayColor() : Color::whiteColor()) {
    setUserInteractionEnabled(false);
    // Matches the starting flags: not animating, and hidden when stopped.
    setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    setHidden(h && !animating_);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    double d = style_ == Style::WhiteLarge ? 37 : 20;
    return {d, d};
}

void ActivityIndicatorView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    if (r <= 0) return;
    // Twelve spokes; the bright one turns with the run loop's clock.
    const double now = os::RunLoop::main().now();
    // At 2.3 seconds, 2.3 * 12 = 27.6 gives step 27 % 12 = 3. The next redraw is booked for 28 /
    // 12, about 2.33, when the step changes.
    int step = animating_ ? static_cast<int>(now * 12) % 12 : 0;
    if (animating_) Window::requestRedrawAt((std::floor(now * 12) + 1) / 12);
    cairo_t* cr = ctx.cairo();
    cairo_save(cr);
    cairo_translate(cr, b.midX(), b.midY());
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, r * 0.18);
    for (int i = 0; i < 12; ++i) {
        // Adding 12 keeps the remainder from going negative. At step 3, spoke 3 gets 0 and full
        // alpha, while spoke 2 gets 11 / 12 and about 0.27 of it.
        double a = (i - step + 12) % 12 / 12.0;
        cairo_set_source_rgba(cr, color_.red(), color_.green(), color_.blue(), color_.alpha() * (1.0 - a * 0.8));
        // A quarter turn back puts spoke 0 at the top.
        double ang = i * M_PI / 6 - M_PI / 2;
        cairo_move_to(cr, std::cos(ang) * r * 0.5, std::sin(ang) * r * 0.5);
        cairo_line_to(cr, std::cos(ang) * r * 0.9, std::sin(ang) * r * 0.9);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace ui
