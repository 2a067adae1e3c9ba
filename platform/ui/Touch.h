/*
 * Holds the state of a finger and the event that groups several of them. The window updates a
 * Touch in place through moveTo and setPhase, and views read it through the location functions.
 * Both classes keep plain pointers and own neither touches, views nor windows.
 */
#pragma once
#include <vector>

#include "ui/Geometry.h"

namespace ui {

class View;
class Window;

// One finger on the screen. Positions are kept in window coordinates.
class Touch {
public:
    enum class Phase { Began, Moved, Stationary, Ended, Cancelled };

    Touch(Window* window, View* view, Point windowPoint, double timestamp);

    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    View* view() const { return view_; }
    Window* window() const { return window_; }
    Phase phase() const { return phase_; }
    int tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }

    // Driven by the window.
    void moveTo(Point windowPoint, double timestamp, Phase phase);
    void setPhase(Phase p) { phase_ = p; }
    void setView(View* v) { view_ = v; }
    Point windowLocation() const { return point_; }

private:
    Window* window_;
    View* view_;
    // Equal until the first moveTo, so a new touch shows no movement.
    Point point_, previous_;
    Phase phase_ = Phase::Began;
    int tapCount_ = 1;
    double timestamp_;
};

using TouchSet = std::vector<Touch*>;

// The event a touch belongs to.
class Event {
public:
    explicit Event(TouchSet touches = {}) : touches_(std::move(touches)) {}
    const TouchSet& allTouches() const { return touches_; }

private:
    TouchSet touches_;
};

}  // namespace ui
