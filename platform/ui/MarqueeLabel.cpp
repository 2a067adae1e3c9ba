/*
 * Draws a text too wide for its label as an endless loop. No position is stored: each draw works
 * out the shift from the run loop's clock and the start time, draws as many copies of the text as
 * reach into the label, and asks for the next draw. Setting a new text or restarting only moves
 * the start time.
 */
#include "ui/MarqueeLabel.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "os/RunLoop.h"
#include "ui/GraphicsContext.h"
#include "ui/Window.h"

namespace ui {

namespace {
// Keeps a pass longer than the text even without a fade, so two rounds never touch.
constexpr double kMinimumGap = 20;
}

MarqueeLabel::MarqueeLabel(const Rect& frame, double scrollDuration, double fadeLength)
    : Label(frame), duration_(std::max(0.0, scrollDuration)), fade_(std::max(0.0, fadeLength)) {
    setNumberOfLines(1);
    setLineBreakMode(LineBreakMode::Clip);
    start_ = os::RunLoop::main().now();
}

void MarqueeLabel::setScrollDuration(double seconds) { duration_ = std::max(0.0, seconds); }

void MarqueeLabel::setFadeLength(double points) { fade_ = std::max(0.0, points); }

void MarqueeLabel::setText(const std::string& text) {
    // Setting the same text again leaves a running pass undisturbed.
    if (text == this->text()) return;
    Label::setText(text);
    restartLabel();
}

void MarqueeLabel::restartLabel() { start_ = os::RunLoop::main().now(); }

double MarqueeLabel::textWidth() const { return TextLayout::measure(text(), font(), 0, 1).width; }

bool MarqueeLabel::isScrolling() const { return textWidth() > bounds().width(); }

// The gap covers both fades: a fade of 4 keeps the minimum of 20, a fade of 30 makes it 60.
double MarqueeLabel::passLength() const { return textWidth() + std::max(kMinimumGap, 2 * fade_); }

double MarqueeLabel::scrollOffset() const {
    if (!isScrolling() || duration_ <= 0) return 0;
    double elapsed = std::max(0.0, os::RunLoop::main().now() - start_);
    // A text 200 wide with a gap of 20 and 8 seconds a pass has phase 0.5 after 4 seconds, so its
    // shift is -110.
    double phase = std::fmod(elapsed, duration_) / duration_;
    return -phase * passLength();
}

void MarqueeLabel::drawRect(GraphicsContext& ctx, const Rect& rect) {
    if (!isScrolling()) return Label::drawRect(ctx, rect);
    // Each draw books the next one, which keeps the motion going; with a zero duration the text
    // stands still and nothing is booked.
    if (duration_ > 0) Window::requestRedrawAt(os::RunLoop::main().now() + 1.0 / 30);
    Rect b = bounds();
    double w = textWidth(), offset = scrollOffset(), pass = passLength();
    Size s = TextLayout::measure(text(), font(), 0, 1);
    double y = b.y() + (b.height() - s.height) / 2;
    Color c = isHighlighted() ? highlightedTextColor() : textColor();
    if (!isEnabled()) c = c.withAlpha(c.alpha() * 0.45);

    cairo_t* cr = ctx.cairo();
    ctx.save();
    ctx.clipToRect(b);
    // The copies are gathered in a group so that the mask below fades them as one picture.
    cairo_push_group(cr);
    // The text and, a pass later, its next round coming in from the right.
    for (double x = b.x() + offset; x < b.maxX(); x += pass)
        TextLayout::draw(cr, text(), font(), Rect(x, y, w + 1, s.height), c, TextAlignment::Left, LineBreakMode::Clip, 1);
    cairo_pop_group_to_source(cr);
    // Half the width at most, so the two inner stops cannot cross; a label of no width gets no
    // fade, which also avoids dividing by zero.
    double fade = std::min(fade_, b.width() / 2);
    if (fade > 0) {
        cairo_pattern_t* mask = cairo_pattern_create_linear(b.x(), 0, b.maxX(), 0);
        double f = fade / b.width();
        cairo_pattern_add_color_stop_rgba(mask, 0, 0, 0, 0, 0);
        cairo_pattern_add_color_stop_rgba(mask, f, 0, 0, 0, 1);
        cairo_pattern_add_color_stop_rgba(mask, 1 - f, 0, 0, 0, 1);
        cairo_pattern_add_color_stop_rgba(mask, 1, 0, 0, 0, 0);
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
    } else {
        cairo_paint(cr);
    }
    ctx.restore();
}

}  // namespace ui
