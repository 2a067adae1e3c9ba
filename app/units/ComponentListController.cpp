#include "units/ComponentListController.h"

#include "ui/Screen.h"
#include "units/NetworkEquipmentView.h"

void ComponentListController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("部件列表");
    list_ = NetworkEquipmentView::forPlan(ui::Rect(0, 0, ui::Screen::mainBounds().width(), pageHeight()), mDict_);
    list_->setController(this);
    view()->addSubview(list_);
}
