#pragma once
#include <memory>

#include "ui/Geometry.h"

namespace ui {
class View;
}

// What a form screen does for the keyboard: while a field edits, the
// screen's view moves up so the field's top keeps `clearance` points (40 by
// default) above the keyboard, and comes back to its kept frame when the
// editing ends.
class KeyboardShift {
public:
    static constexpr double kClearance = 40;

    explicit KeyboardShift(double clearance = kClearance) : clearance_(clearance) {}

    // A tap on the view (or inside it) that lands on no control and no text
    // view ends the editing inside it: the form's "touch outside".
    static void endEditingOnTap(ui::View& view);

    void began(const std::shared_ptr<ui::View>& screenView, const ui::View& field);
    void ended();

private:
    std::weak_ptr<ui::View> view_;
    ui::Rect originF_;
    double clearance_;
};
