/*
 * Draws a label with an optional line under its text and lets it take taps through a control laid
 * over its bounds. The control is made on first need, by underlining or by adding a target, and
 * its touch events switch the label's background between the highlight colour and clear. A change
 * of text through the centring setter resizes label and control together.
 */
#include "controls/UnderLineLabel.h"

#include "ui/GraphicsContext.h"
#include "ui/TextLayout.h"

#include <algorithm>
#include <cmath>

UnderLineLabel::UnderLineLabel(const ui::Rect& frame) : ui::Label(frame) {}

void UnderLineLabel::setShouldUnderline(bool underline) {
    _shouldUnderline = underline;
    // Turning the underline off later leaves the control in place, so the label stays tappable.
    if (underline) setup();
}

void UnderLineLabel::setup() {
    setUserInteractionEnabled(true);
    // The control and its tint handlers are made once; a repeated call only fits the control to
    // the current bounds.
    if (!_actionView) {
        _actionView = std::make_shared<ui::Control>(bounds());
        _actionView->setBackgroundColor(ui::Color::clearColor());
        _actionView->addTarget(this, [this](ui::Control*) { appendHighlightedColor(); },
                               ui::ControlEvent::TouchDown);
        // Each way a touch can end or slide off clears the tint, so it can't stay on after the
        // finger has gone.
        _actionView->addTarget(this, [this](ui::Control*) { removeHighlightedColor(); },
                               ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside |
                                   ui::ControlEvent::TouchDragOutside | ui::ControlEvent::TouchCancel);
        insertSubview(_actionView, 0);
    }
    _actionView->setFrame(bounds());
}

void UnderLineLabel::addTarget(const void* target, ui::Control::Action action, int tag) {
    if (!_actionView) setup();
    // There is one control, so a later call's tag replaces the earlier one.
    _actionView->setTag(tag);
    _actionView->addTarget(target, std::move(action), ui::ControlEvent::TouchUpInside);
}

void UnderLineLabel::appendHighlightedColor() { setBackgroundColor(_highlightedColor); }

void UnderLineLabel::removeHighlightedColor() { setBackgroundColor(ui::Color::clearColor()); }

void UnderLineLabel::setText(const std::string& text, ui::Point center) {
    ui::Label::setText(text);
    setFont(ui::Font("Arial", 14));
    setTextAlignment(ui::TextAlignment::Left);
    setNumberOfLines(0);
    ui::Size s = ui::TextLayout::measure(text, font(), 200, 1, ui::LineBreakMode::TruncateTail);
    setFrame(ui::Rect(0, 0, std::ceil(s.width), std::ceil(s.height)));
    // Comes after the frame, which puts the label at the origin with its new size.
    setCenter(center);
    if (_actionView) _actionView->setFrame(bounds());
}

void UnderLineLabel::drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    ui::Label::drawRect(ctx, rect);
    if (!_shouldUnderline) return;
    ui::Rect b = bounds();
    ui::Size s = ui::TextLayout::measure(text(), font(), b.width(), 1, ui::LineBreakMode::TruncateTail);
    // The line is as wide as the text but no wider than the label, and fills the bottom 2 points:
    // from y 18 in a label 20 high.
    double width = std::min(s.width, b.width());
    ctx.setFillColor(textColor());
    ctx.fillRect(ui::Rect(b.x(), b.y() + b.height() - 2, width, 2));
}
