/*
 * Declares a control whose whole state is one flag and a tint, with a size that callers cannot
 * change through the constructor.
 */
#pragma once
#include "ui/Control.h"

namespace ui {

// An on/off switch (51 × 31). A tap flips it and sends ValueChanged.
class Switch : public Control {
public:
    explicit Switch(const Rect& frame = {});

    bool isOn() const { return on_; }
    // Sends no action, unlike a tap, and changes the state at once whether animated or not.
    void setOn(bool on, bool animated = false) { on_ = on; }
    Color onTintColor() const { return onTint_; }
    void setOnTintColor(const Color& c) { onTint_ = c; }

    Size sizeThatFits(Size) const override { return {51, 31}; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    void touchTapped(Point local) override;

private:
    bool on_ = false;
    Color onTint_{0.3, 0.85, 0.39, 1};
};

}  // namespace ui
