/*
 * Describes the four tabs of a unit's record as segments, each with a title and a factory that
 * builds the page for a given frame. A factory reads the unit's number from the screen when it
 * runs, so setId may follow construction but must precede the first tab. The segments stand in the
 * order of the Tab enum, from BasicInfo at 0 to Firesite at 3.
 */
#include "units/NetworkUnitDetailController.h"

#include "units/NetworkBasicInfoView.h"
#include "units/NetworkBuildingView.h"
#include "units/NetworkEquipmentView.h"
#include "units/NetworkFiresiteView.h"

namespace {
// A tab of class T for the record screen.
template <class T>
SegmentContainerController::Segment tab(const char* title, NetworkUnitDetailController* screen,
                                        std::shared_ptr<T> (*make)(const ui::Rect&, const std::string&)) {
    return {title, SegmentContainerController::Mode::Kept,
            [screen, make](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                auto page = make(frame, screen->id());
                page->setController(screen);
                return page;
            },
            nullptr};
}
// Gives a view's constructor the same signature as NetworkEquipmentView::forUnit, so that tab
// accepts both.
template <class T>
std::shared_ptr<T> plain(const ui::Rect& frame, const std::string& id) {
    return std::make_shared<T>(frame, id);
}
}  // namespace

NetworkUnitDetailController::NetworkUnitDetailController() : SegmentContainerController({}, TabBar::Hide) {
    setSegments({tab<NetworkBasicInfoView>("基本信息", this, plain<NetworkBasicInfoView>),
                 tab<NetworkEquipmentView>("消防设施", this, NetworkEquipmentView::forUnit),
                 tab<NetworkBuildingView>("建筑物", this, plain<NetworkBuildingView>),
                 tab<NetworkFiresiteView>("防火部位", this, plain<NetworkFiresiteView>)});
}
