/*
 * Raises a form screen's view while a field in it edits and lowers it afterwards. began records
 * the view with its resting frame, and ended animates back to that frame and forgets the view, so
 * the next began records afresh.
 */
#include "kit/KeyboardShift.h"

#include "ui/Keyboard.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/View.h"

void KeyboardShift::began(const std::shared_ptr<ui::View>& screenView, const ui::View& field) {
    if (!screenView) return;
    // Kept once: a field taking over from another finds the view still moved.
    if (view_.lock() != screenView) {
        view_ = screenView;
        originF_ = screenView->frame();
    }
    double top = field.convertRectToView(field.bounds(), nullptr).y();
    double excess = ui::Keyboard::overlap(top, originF_.height(), clearance_);
    if (excess <= 0) return;
    ui::Rect o = originF_;
    // The new y is -excess itself, not an offset from the resting y: an excess of 80 puts the view
    // at y -80.
    ui::View::animate(0.3, [screenView, o, excess] { screenView->setFrame(ui::Rect(o.x(), -excess, o.width(), o.height())); });
}

void KeyboardShift::ended() {
    auto view = view_.lock();
    view_.reset();
    if (!view) return;
    ui::Rect o = originF_;
    ui::View::animate(0.3, [view, o] { view->setFrame(o); });
}

void KeyboardShift::endEditingOnTap(ui::View& view) {
    auto tap = std::make_shared<ui::TapGestureRecognizer>([](ui::TapGestureRecognizer* r) {
        if (r->view()) r->view()->endEditing(true);
    });
    tap->setCancelsTouchesInView(false);
    view.addGestureRecognizer(tap);
}
