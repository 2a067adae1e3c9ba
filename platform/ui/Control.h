#pragma once
#include <functional>
#include <vector>

#include "ui/View.h"

namespace ui {

namespace ControlEvent {
enum : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x0FFFu,
    AllEditingEvents = 0x000F0000u,
    AllEvents = 0xFFFFFFFFu,
};
}

namespace ControlState {
enum : unsigned { Normal = 0, Highlighted = 1u << 0, Disabled = 1u << 1, Selected = 1u << 2 };
}

// A view that tracks a finger and sends actions to targets by control event.
class Control : public View {
public:
    using Action = std::function<void(Control* sender)>;
    // Touches that end within this distance of the control still count as inside.
    static constexpr double kTouchSlop = 70;

    explicit Control(const Rect& frame = {});

    // `target` identifies the registration for removeTarget (may be nullptr).
    void addTarget(const void* target, Action action, unsigned events);
    // Removes the target's actions for the events (target nullptr: every target).
    void removeTarget(const void* target, unsigned events = ControlEvent::AllEvents);
    void sendActionsForControlEvents(unsigned events);
    bool hasActionsForEvents(unsigned events) const;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    bool isTracking() const { return tracking_; }
    unsigned state() const;

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

protected:
    bool isTouchInside(Point local) const;
    // Hooks for subclasses; called with the touch in local coordinates.
    virtual void touchTapped(Point local) {}

private:
    struct Target {
        const void* target;
        Action action;
        unsigned events;
    };
    std::vector<Target> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool wasInside_ = false;
};

}  // namespace ui
