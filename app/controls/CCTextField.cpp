/*
 * Stands between the base text field and an outside delegate so that the screen can move when
 * editing starts and ends. The base class reports to this object, which passes each call on to
 * mDelegate and answers true to the yes-or-no questions when there is none. Beginning to edit
 * looks up the screen and slides its view up if the keyboard overlaps; ending puts the view back.
 */
#include "controls/CCTextField.h"

#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

#include <cstdio>

CCTextField::CCTextField(const ui::Rect& frame) : ui::TextField(frame) {
    setBackgroundColor(ui::Color::clearColor());
    setBackground(ui::Image::imageNamed("textfield_bg_gray"));
    // Must be the base version: the class's own setDelegate would store this object in mDelegate,
    // and the forwarding methods would then call themselves without end.
    ui::TextField::setDelegate(this);
}

void CCTextField::setDelegate(ui::TextFieldDelegate* delegate) {
    std::printf("here\n");
    mDelegate = delegate;
}

// Null before the first editing and after the screen is gone. The raw pointer does not keep the
// screen alive.
ui::ViewController* CCTextField::controller() const { return controller_.lock().get(); }

bool CCTextField::textFieldShouldBeginEditing(ui::TextField* f) {
    return mDelegate ? mDelegate->textFieldShouldBeginEditing(f) : true;
}

bool CCTextField::textFieldShouldEndEditing(ui::TextField* f) {
    return mDelegate ? mDelegate->textFieldShouldEndEditing(f) : true;
}

bool CCTextField::textFieldShouldChangeCharactersInRange(ui::TextField* f, ui::Range range,
                                                         const std::string& replacement) {
    return mDelegate ? mDelegate->textFieldShouldChangeCharactersInRange(f, range, replacement) : true;
}

bool CCTextField::textFieldShouldClear(ui::TextField* f) { return mDelegate ? mDelegate->textFieldShouldClear(f) : true; }

bool CCTextField::textFieldShouldReturn(ui::TextField* f) {
    resignFirstResponder();
    return mDelegate ? mDelegate->textFieldShouldReturn(f) : true;
}

void CCTextField::textFieldDidBeginEditing(ui::TextField* f) {
    ui::Rect r = convertRectToView(bounds(), nullptr);
    // Done once, so originalR keeps the frame from before the first shift; a later reading could
    // catch a view already moved. A search that finds no screen is not repeated.
    if (!searched_) {
        searched_ = true;
        for (ui::View* v = superview(); v; v = v->superview()) {
            if (auto* vc = v->viewController()) {
                controller_ = vc->weak_from_this();
                originalR = vc->view()->frame();
                break;
            }
        }
    }
    auto vc = controller_.lock();
    double height = vc ? vc->view()->frame().height() : 0;
    double c = ui::Keyboard::overlap(r.y(), height, 40);
    std::printf("%f---{{%g, %g}, {%g, %g}}\n", c, r.x(), r.y(), r.width(), r.height());
    if (c > 0 && vc) {
        auto view = vc->view();
        ui::Rect o = originalR;
        // The top goes to -c itself: an overlap of 80 puts the view at y -80, with x and size from
        // originalR.
        ui::View::animate(0.3, [view, o, c] { view->setFrame(ui::Rect(o.x(), -c, o.width(), o.height())); });
    }
    if (mDelegate) mDelegate->textFieldDidBeginEditing(f);
}

void CCTextField::textFieldDidEndEditing(ui::TextField* f) {
    if (auto vc = controller_.lock()) {
        auto view = vc->view();
        ui::Rect o = originalR;
        ui::View::animate(0.3, [view, o] { view->setFrame(o); });
    }
    if (mDelegate) mDelegate->textFieldDidEndEditing(f);
}
