/*
 * Puts one plan's component list on the screen; the plan is read once, here, so setMDict has to
 * come first.
 */
#include "units/ComponentListController.h"

#include "ui/Screen.h"
#include "units/NetworkEquipmentView.h"

void ComponentListController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("部件列表");
    list_ = NetworkEquipmentView::forPlan(ui::Rect(0, 0, view()->bounds().width(), pageHeight()), mDict_);
    list_->setAutoresizingMask(ui::View::FlexibleHeight);
    list_->setController(this);
    view()->addSubview(list_);
}
