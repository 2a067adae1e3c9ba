/*
 * Hosts one of several detail views, chosen by number, in a common screen. The caller gives the
 * record and the number first; loadView() then looks the number up in a shared table of factories
 * and makes the view, and viewDidLoad() sets the matching title. Further views can be registered
 * under their own numbers.
 */
#include "units/CommonDetailShowController.h"

#include <array>

#include "units/DisastorDetailView.h"
#include "units/ApplicationRecordDetailView.h"
#include "units/ComponentDetailView.h"
#include "units/EquipmentDetailView.h"
#include "units/FiresiteDetailView.h"
#include "units/GatewayDetailView.h"
#include "units/NetworkPlanDetailView.h"
#include "units/NetworkWorkerDetailView.h"
#include "ui/Screen.h"

namespace {
// Wraps a view's constructor as a factory, so a type fits the table if it can be made from a frame
// and a JSON record.
template <class DetailView>
CommonDetailShowController::Factory detailViewOf() {
    return [](const ui::Rect& frame, const nlohmann::json& data) -> std::shared_ptr<ui::View> {
        return std::make_shared<DetailView>(frame, data);
    };
}
}  // namespace

// Made on the first call and returned by reference, so registerDetailView() changes the one table
// that every host reads.
std::map<int, CommonDetailShowController::Factory>& CommonDetailShowController::factories() {
    static std::map<int, Factory> table{
        {0, detailViewOf<FiresiteDetailView>()},
        {1, detailViewOf<NetworkWorkerDetailView>()},
        {2, detailViewOf<GatewayDetailView>()},
        {3, detailViewOf<EquipmentDetailView>()},
        {4, detailViewOf<ComponentDetailView>()},
        {5, detailViewOf<DisastorDetailView>()},
        {6, detailViewOf<ApplicationRecordDetailView>()},
        {7, detailViewOf<NetworkPlanDetailView>()},
    };
    return table;
}

// A number already in use gets the new factory in place of the old one, for screens loaded
// afterwards.
void CommonDetailShowController::registerDetailView(int number, Factory factory) {
    factories()[number] = std::move(factory);
}

void CommonDetailShowController::setDetailView(int number) {
    detailView_ = number;
    // Views 5 and 6 hide the tab bar; the others leave it as it is.
    setTabBar(number == 5 || number == 6 ? TabBar::Hide : TabBar::Leave);
}

std::string CommonDetailShowController::titleFor(int number) {
    static const std::array<const char*, 8> titles{"防火部位详情", "从业人员详情", "网关详情", "消防设施详情",
                                                   "部件详情",     "成灾详情",     "申请记录详情", "单位预案详情"};
    // The range is checked before the cast, so -1 gives an empty title instead of a huge index. A
    // view registered as 9 also has no title here.
    return number >= 0 && number < static_cast<int>(titles.size()) ? titles[static_cast<std::size_t>(number)] : "";
}

void CommonDetailShowController::loadView() {
    // The view is made from detailView_ and mDict_ as they are now; setting them later does not
    // rebuild it.
    const ui::Rect frame = loadFrame();
    auto it = factories().find(detailView_);
    // A number without a view built in shows a plain page under its title.
    auto page = it != factories().end() ? it->second(frame, mDict_) : std::make_shared<ui::View>(frame);
    page->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    setView(page);
}

void CommonDetailShowController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle(titleFor(detailView_));
}
