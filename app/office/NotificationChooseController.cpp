/*
 * Brings a unit choice into the picker and hands it out again. Units given before the view loads
 * wait in the controller's own array until viewDidLoad() passes them to the list view. From then
 * on choosedArray() reads the view's array, and clickAction() posts that one.
 */
#include "office/NotificationChooseController.h"

#include "kit/FilterListView.h"
#include "office/NotificationChooseView.h"
#include "os/NotificationCenter.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

NotificationChooseController::NotificationChooseController() : ScreenFrameController(TabBar::Hide) {
    setThemeTitle("通知单位");
}

void NotificationChooseController::setChoosedArray(nlohmann::json units) {
    _choosedArray = units.is_array() ? std::move(units) : nlohmann::json::array();
    if (_chooseView) _chooseView->setChoosedArray(_choosedArray);
}

const nlohmann::json& NotificationChooseController::choosedArray() const {
    // Taps change only the view's array, so once the view exists the member here may be behind it.
    return _chooseView ? _chooseView->choosedArray() : _choosedArray;
}

void NotificationChooseController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    const ui::Rect page = view()->bounds();
    _chooseView = FilterListView::make<NotificationChooseView>(ui::Rect(0, 0, page.width(), page.height()));
    _chooseView->setAutoresizingMask(ui::View::FlexibleHeight);
    _chooseView->setController(this);
    _chooseView->setChoosedArray(_choosedArray);
    view()->addSubview(_chooseView);
}

void NotificationChooseController::viewDidDisappear(bool animated) {
    ScreenFrameController::viewDidDisappear(animated);
    // Gone from the display (the scanner over it, or popped): the page in
    // flight is dropped and its spinner stops, so the list can be pulled again.
    if (_chooseView) _chooseView->pages().cancel();
}

void NotificationChooseController::clickAction(ui::View* sender) {
    // Posted first, so listeners have the choice before the base class acts on the press.
    os::NotificationCenter::defaultCenter().postNotification(kChosenNotification, choosedArray());
    ScreenFrameController::clickAction(sender);
}
