/*
 * Switches the screen between online and history orders by setting a shared mode and then building
 * a new list, whose request depends on that mode. The mode therefore has to be set before
 * showList. loadView starts with the online list, and later changes arrive from the segments
 * through valueChanged.
 */
#include "maintenance/MaintenanceViewController.h"

#include "controls/CCUITool.h"
#include "controls/CCSegmentedControl.h"
#include "maintenance/MaintenanceManagementController.h"
#include "ui/Screen.h"

namespace {
// Shared by the whole program and not tied to one screen, so a value set here outlasts the
// controller that set it.
int listMode = 0;
}

int MaintenanceViewController::isHistoryList() { return listMode; }
void MaintenanceViewController::setIsHistoryList(int mode) { listMode = mode; }

MaintenanceViewController::MaintenanceViewController() : ScreenFrameController(TabBar::Show) {}

void MaintenanceViewController::loadView() {
    // An earlier visit may have left the mode at history, while the segments start at online.
    setIsHistoryList(0);
    // The list lives in a plain root view, so a new list can take the old one's place while shown.
    auto page = std::make_shared<ui::View>(loadFrame());
    page->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    setView(page);
    // showList measures and fills view(), so the page has to be set first.
    showList(pageHeight() - 6);
}

void MaintenanceViewController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    segmentedControl_ = workSegments(this, [this](ui::SegmentedControl* control) { valueChanged(control); });
    setTitleView(segmentedControl_);
}

std::shared_ptr<CCSegmentedControl> MaintenanceViewController::workSegments(
    const void* target, std::function<void(ui::SegmentedControl*)> changed) {
    // Where the other task screens of the group have theirs: clear of the back button.
    auto segments = std::static_pointer_cast<CCSegmentedControl>(
        CCUITool::getThemeSegmented(std::vector<std::string>{"在线作业", "离线作业", "历史作业"}, true));
    segments->setSelectedSegmentIndex(0);
    segments->addTarget(
        target, [changed](ui::Control* sender) { changed(static_cast<ui::SegmentedControl*>(sender)); },
        ui::ControlEvent::ValueChanged);
    return segments;
}

void MaintenanceViewController::valueChanged(ui::SegmentedControl* control) {
    if (!control) return;
    switch (control->selectedSegmentIndex()) {
        case 0: setIsHistoryList(0); break;
        case 2: setIsHistoryList(1); break;
        // Returning here skips showList, so both the mode and the list on show stay unchanged.
        default: return;  // "离线作业" has no list of its own
    }
    showList(pageHeight() - 1);
}

void MaintenanceViewController::showList(double height) {
    // The page would otherwise keep the old list as a subview beneath the new one, even after the
    // member points elsewhere.
    if (maintenanceManagementController_) maintenanceManagementController_->removeFromSuperview();
    maintenanceManagementController_ =
        MaintenanceManagementController::create(ui::Rect(0, 0, view()->bounds().width(), height));
    maintenanceManagementController_->setAutoresizingMask(ui::View::FlexibleHeight);
    maintenanceManagementController_->setController(this);
    view()->addSubview(maintenanceManagementController_);
}
