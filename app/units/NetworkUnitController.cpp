/*
 * Fills the screen with the list of networked units, which stretches with its height, and stops
 * the list's loading when the screen disappears.
 */
#include "units/NetworkUnitController.h"

#include "ui/Screen.h"
#include "units/NetworkUnitListView.h"

NetworkUnitController::NetworkUnitController() : ScreenFrameController(TabBar::Show) {}

void NetworkUnitController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("联网单位");
    list_ = FilterListView::make<NetworkUnitListView>(ui::Rect(0, 0, view()->bounds().width(), pageHeight()));
    list_->setAutoresizingMask(ui::View::FlexibleHeight);
    list_->setController(this);
    view()->addSubview(list_);
}

// list_ is null until viewDidLoad has run, hence the check below.
void NetworkUnitController::viewDidDisappear(bool animated) {
    ScreenFrameController::viewDidDisappear(animated);
    // Hidden: the request under way is dropped (the spinners come to rest).
    if (list_) list_->pages().cancel();
}
