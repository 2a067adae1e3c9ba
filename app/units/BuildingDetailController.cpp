/*
 * Sets up a building's record screen with three tabs, each created by a factory that hands it the
 * building's data and this screen as its controller.
 */
#include "units/BuildingDetailController.h"

#include "units/BuildingBasicInfoView.h"
#include "units/BuildingGatewayView.h"
#include "units/BuildingPlanPicView.h"

namespace {
// A building tab of class T for the record screen.
template <class T>
SegmentContainerController::Segment tab(const char* title, BuildingDetailController* screen) {
    // The factory reads mDict() when the tab is made, not here, so setMDict() must be called
    // before a tab is first shown; a tab already made is not updated.
    return {title, SegmentContainerController::Mode::Kept,
            [screen](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                auto page = std::make_shared<T>(frame, screen->mDict());
                page->setController(screen);
                return page;
            },
            nullptr};
}
}  // namespace

BuildingDetailController::BuildingDetailController() : SegmentContainerController({}, TabBar::Leave) {
    setSegments({tab<BuildingBasicInfoView>("基本信息", this), tab<BuildingGatewayView>("网关信息", this),
                 tab<BuildingPlanPicView>("平面图", this)});
}
