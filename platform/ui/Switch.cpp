/*
 * Draws a two-state control and flips it on a tap.
 */
#include "ui/Switch.h"

#include "ui/GraphicsContext.h"

namespace ui {

// Takes just the origin from the frame; the size given is ignored.
Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, Size{51, 31})) {}

void Switch::touchTapped(Point) {
    // Flipped before sending, so listeners read the new state.
    on_ = !on_;
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Switch::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    double r = b.height() / 2;
    ctx.setFillColor(on_ ? onTint_ : Color(0.9, 0.9, 0.9, 1));
    ctx.fillRoundedRect(b, r);
    if (!on_) {
        ctx.setStrokeColor(Color(0.8, 0.8, 0.8, 1));
        ctx.setLineWidth(1);
        ctx.strokeRoundedRect(b, r);
    }
    double d = b.height() - 4;
    // At a height of 31 the knob is 27 wide: x is 2 when off and 51 - 27 - 2 = 22 when on.
    Rect knob(on_ ? b.maxX() - d - 2 : b.x() + 2, b.y() + 2, d, d);
    ctx.setFillColor(Color::whiteColor());
    ctx.fillEllipse(knob);
    if (!isEnabled()) {
        // Half-transparent white over track and knob pales a disabled switch.
        ctx.setFillColor(Color(1, 1, 1, 0.5));
        ctx.fillRoundedRect(b, r);
    }
}

}  // namespace ui
