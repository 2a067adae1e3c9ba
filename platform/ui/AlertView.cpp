/*
 * Shows a centred message box on a dimming view that fills the key window. show builds a button
 * view for each title, and a tap runs through buttonTapped to the delegate's clicked call and then
 * to the dismissal. boxRect is the one source of the box's place and height: layoutSubviews places
 * the buttons up from its bottom edge, and drawRect paints the box, the texts and the dividing
 * lines from the same rectangle.
 */
#include "ui/AlertView.h"

#include "ui/Button.h"
#include "ui/GraphicsContext.h"
#include "ui/TextLayout.h"
#include "ui/Window.h"

namespace ui {

namespace {
constexpr double kWidth = 270, kPad = 16, kButton = 44;
const Font kTitleFont = Font::boldSystemFontOfSize(17);
const Font kMessageFont = Font::systemFontOfSize(14);
}  // namespace

// The cancel title goes in first, so its index is 0 and the others follow from 1. When it is
// empty, cancelIndex_ stays -1 and the others start at 0.
AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate, std::string cancel,
                     std::vector<std::string> others)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    if (!cancel.empty()) {
        buttons_.push_back(std::move(cancel));
        cancelIndex_ = 0;
    }
    for (auto& o : others) buttons_.push_back(std::move(o));
    setBackgroundColor(Color(0, 0, 0, 0.4));
}

int AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    setNeedsLayout();
    return numberOfButtons() - 1;
}

std::string AlertView::buttonTitleAtIndex(int i) const {
    return i >= 0 && i < numberOfButtons() ? buttons_[i] : std::string();
}

void AlertView::show() {
    Window* w = Window::keyWindow();
    if (!w) return;
    // The keyboard goes away: the alert takes every touch and nothing behind it is edited.
    if (auto* r = Responder::firstResponder()) r->resignFirstResponder();
    setFrame(w->bounds());
    buttonViews_.clear();
    // The buttons of an earlier showing go first. The loop runs over a copy because each removal
    // changes the list.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews())) s->removeFromSuperview();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto b = std::make_shared<Button>();
        b->setTitle(buttons_[i]);
        b->setTitleColor(Color(0, 0.48, 1, 1));
        b->setTitleColor(Color(0, 0.48, 1, 0.4), ControlState::Highlighted);
        b->titleLabel().setFont(i == cancelIndex_ ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
        b->setTag(i);
        // A weak pointer, as the alert owns the button that owns the handler; a strong one would
        // keep the alert alive in a cycle.
        std::weak_ptr<View> weak = weak_from_this();
        b->addTarget(this, [weak, i](Control*) {
            if (auto s = weak.lock()) static_cast<AlertView*>(s.get())->buttonTapped(i);
        }, ControlEvent::TouchUpInside);
        addSubview(b);
        buttonViews_.push_back(b);
    }
    w->addSubview(sharedFromThis());
    w->bringSubviewToFront(this);
    setNeedsLayout();
    layoutIfNeeded();
}

void AlertView::buttonTapped(int index) {
    // Keeps the alert alive through the delegate's calls and its removal, even if the delegate
    // lets go of it meanwhile.
    auto keep = sharedFromThis();
    if (delegate_) delegate_->clickedButtonAtIndex(this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool) {
    // Makes a second dismissal do nothing, for example when the delegate has already closed the
    // alert in its clicked call.
    if (!isVisible()) return;
    auto keep = sharedFromThis();
    if (delegate_) delegate_->willDismissWithButtonIndex(this, index);
    // The will call comes while the alert is still in the window, the did call once isVisible is
    // false.
    removeFromSuperview();
    if (delegate_) delegate_->didDismissWithButtonIndex(this, index);
}

Rect AlertView::boxRect() const {
    double tw = kWidth - 2 * kPad;
    double h = kPad;
    // The 6 is the space between title and message; drawRect adds the same 6 when it moves down.
    if (!title_.empty()) h += TextLayout::measure(title_, kTitleFont, tw, 0).height + 6;
    if (!message_.empty()) h += TextLayout::measure(message_, kMessageFont, tw, 0).height;
    h += kPad;
    int n = numberOfButtons();
    // Two buttons share one row, any other number gets a row each. A title 20 high and a message
    // 34 high give 16 + 20 + 6 + 34 + 16 = 92, so the box is 136 high with two buttons and 224
    // with three.
    h += n == 2 ? kButton : n * kButton;
    Rect b = bounds();
    // Centred in the bounds: the box of 136 in a 320 by 480 window lies at x 25 and y 172.
    return {b.midX() - kWidth / 2, b.midY() - h / 2, kWidth, h};
}

void AlertView::layoutSubviews() {
    Rect box = boxRect();
    int n = static_cast<int>(buttonViews_.size());
    double top = box.maxY() - (n == 2 ? kButton : n * kButton);
    for (int i = 0; i < n; ++i) {
        // Side by side, button 0 takes the left 135 points and button 1 the right 135.
        if (n == 2) buttonViews_[i]->setFrame(Rect(box.x() + i * kWidth / 2, top, kWidth / 2, kButton));
        else buttonViews_[i]->setFrame(Rect(box.x(), top + i * kButton, kWidth, kButton));
    }
}

void AlertView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect box = boxRect();
    ctx.setFillColor(Color(0.97, 0.97, 0.97, 1));
    ctx.fillRoundedRect(box, 10);
    double tw = kWidth - 2 * kPad;
    // Follows the same steps downward as boxRect, so the texts end one padding above the buttons.
    double y = box.y() + kPad;
    ctx.setFillColor(Color::blackColor());
    if (!title_.empty()) {
        double h = TextLayout::measure(title_, kTitleFont, tw, 0).height;
        ctx.drawText(title_, Rect(box.x() + kPad, y, tw, h), kTitleFont, TextAlignment::Center);
        y += h + 6;
    }
    if (!message_.empty()) {
        double h = TextLayout::measure(message_, kMessageFont, tw, 0).height;
        ctx.drawText(message_, Rect(box.x() + kPad, y, tw, h), kMessageFont, TextAlignment::Center);
    }
    int n = numberOfButtons();
    double top = box.maxY() - (n == 2 ? kButton : n * kButton);
    ctx.setStrokeColor(Color(0.8, 0.8, 0.8, 1));
    ctx.setLineWidth(0.5);
    // A shared row needs a line above it and one down the middle; stacked rows get a line above
    // each.
    if (n == 2) {
        ctx.strokeLine({box.x(), top}, {box.maxX(), top});
        ctx.strokeLine({box.midX(), top}, {box.midX(), box.maxY()});
    } else {
        for (int i = 0; i < n; ++i) ctx.strokeLine({box.x(), top + i * kButton}, {box.maxX(), top + i * kButton});
    }
}

}  // namespace ui
