#include "kit/SegmentContainerController.h"

#include "Common/CCUITool.h"
#include "kit/FilterListView.h"
#include "ui/Screen.h"
#include "ui/SegmentedControl.h"

SegmentContainerController::SegmentContainerController(std::string first, std::string second)
    : ScreenFrameController(TabBar::Show), titles_{std::move(first), std::move(second)} {}

void SegmentContainerController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    _segmentedControl = CCUITool::getThemeSegmented({titles_[0], titles_[1]}, true);
    _segmentedControl->addTarget(
        this, [this](ui::Control* sender) { valueChanged(dynamic_cast<ui::SegmentedControl*>(sender)); },
        ui::ControlEvent::ValueChanged);
    setTitleView(_segmentedControl);
    show(0);
}

void SegmentContainerController::valueChanged(ui::SegmentedControl* control) {
    if (!control) return;
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>(view()->subviews())) v->removeFromSuperview();
    show(control->selectedSegmentIndex() == 0 ? 0 : 1);
}

void SegmentContainerController::show(int index) {
    auto& page = pages_[index];
    if (!page) {
        page = makePage(index, ui::Rect(0, 0, ui::Screen::mainBounds().width(), pageHeight()));
        page->setController(this);
    }
    view()->addSubview(page);
}
