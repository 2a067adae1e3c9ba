/*
 * Turns a finger's touches into control events and passes them to the registered actions whose
 * event mask shares a bit with them. touchesBegan() starts tracking, and the later touch methods
 * do nothing unless it did. While tracking, wasInside_ holds the last known side of the enlarged
 * bounds, so a move can tell a crossing from a plain drag.
 */
#include "ui/Control.h"

namespace ui {

Control::Control(const Rect& frame) : View(frame) {}

void Control::addTarget(const void* target, Action action, unsigned events) {
    if (!action || events == 0) return;
    targets_.push_back(Target{target, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events) {
    // Clears bits first and erases afterwards: an entry for 0x41 that loses 0x01 stays with 0x40,
    // and goes once its mask is 0.
    for (auto& t : targets_)
        if (!target || t.target == target) t.events &= ~events;
    std::erase_if(targets_, [](const Target& t) { return t.events == 0; });
}

bool Control::hasActionsForEvents(unsigned events) const {
    for (const auto& t : targets_)
        if (t.events & events) return true;
    return false;
}

void Control::sendActionsForControlEvents(unsigned events) {
    // An action may drop the last reference to this control, so keep holds one until the loop
    // ends. The loop runs over a copy because actions may add or remove targets, which would
    // invalidate iterators into targets_.
    auto keep = weak_from_this().lock();
    auto copy = targets_;
    for (auto& t : copy)
        if (t.events & events) t.action(this);
}

void Control::setEnabled(bool e) {
    enabled_ = e;
    if (!e) highlighted_ = false;
}
void Control::setSelected(bool s) { selected_ = s; }
void Control::setHighlighted(bool h) { highlighted_ = h; }

unsigned Control::state() const {
    unsigned s = ControlState::Normal;
    if (highlighted_) s |= ControlState::Highlighted;
    if (!enabled_) s |= ControlState::Disabled;
    if (selected_) s |= ControlState::Selected;
    return s;
}

bool Control::isTouchInside(Point p) const {
    // Negative insets grow the bounds: a control 100 wide accepts x from about -70 to 170.
    return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

void Control::touchesBegan(const TouchSet& touches, Event* event) {
    if (!enabled_ || touches.empty()) return;
    tracking_ = true;
    wasInside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(ControlEvent::TouchDown);
}

void Control::touchesMoved(const TouchSet& touches, Event* event) {
    if (!tracking_ || touches.empty()) return;
    bool inside = isTouchInside(touches[0]->locationInView(this));
    if (inside != wasInside_) sendActionsForControlEvents(inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit);
    wasInside_ = inside;
    setHighlighted(inside);
    sendActionsForControlEvents(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches, Event* event) {
    if (!tracking_ || touches.empty()) return;
    // touchTapped() runs before the actions and may release the control, so the reference is taken
    // here already.
    auto keep = weak_from_this().lock();
    tracking_ = false;
    Point p = touches[0]->locationInView(this);
    bool inside = isTouchInside(p);
    setHighlighted(false);
    if (inside) touchTapped(p);
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touchesCancelled(const TouchSet& touches, Event* event) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

}  // namespace ui
