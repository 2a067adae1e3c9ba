// The demo tour. Remote monitoring: the fire alarms.
#include "tour/TourAreas.h"

#include <cstdio>
#include <string>

#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/RouteSearchViewController.h"
#include "kit/FilterListView.h"
#include "monitoring/FireMonitorInfoController.h"
#include "monitoring/FireMonitorViewController.h"
#include "os/UserDefaults.h"
#include "kit/CCTabBarController.h"
#include "tour/TourSteps.h"
#include "ui/NavigationController.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace tour {

// Remote monitoring: the fire alarms paged through, one alarm opened, its
// floor plan and the route to its unit; then the alarms of one unit through
// the filter.
int monitoring(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    // Every lookup accepts a null from the one before, so a missing group, a tab of another type
    // or a missing page all end as a null list, which the single check below reports.
    auto* tabs = openGroup(nav, 1);
    auto* fire = tabs ? dynamic_cast<FireMonitorViewController*>(tabs->selectedViewController()) : nullptr;
    FilterListView* list = fire ? fire->page(0) : nullptr;
    // A null list counts as not idle. The filter step later waits on this same condition.
    auto idle = [&] { return list && !list->header()->isRefreshing() && !list->footer()->isRefreshing(); };
    // Idle alone could also hold before any row has arrived, so the wait asks for rows as well.
    if (!list || !runFor(15, [&] { return idle() && !list->rows().empty(); })) {
        shot(window, dir, "03-fire-alarms-failed");
        std::fprintf(stderr, "tour: the fire alarms did not load (%s)\n", ui::testing::toastText().c_str());
        return 1;
    }
    runFor(0.3);
    shot(window, dir, "03-fire-alarms");
    for (int page = 2; page <= 3; ++page) {
        // Pulling the footer asks for the next page. A wait that runs out is not an error here;
        // the printed count and page number show how far the paging got.
        ui::testing::pullFooter(list->tableView());
        runFor(15, idle);
    }
    std::printf("tour: %zu fire alarms in %lld pages\n", list->rows().size(), static_cast<long long>(list->pageNo()));
    runFor(0.3);
    shot(window, dir, "04-fire-alarms-paged");

    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* record = dynamic_cast<FireMonitorInfoController*>(nav->topViewController());
    // The screen is pushed before its data arrives, and the record stays null until then.
    if (!record || !runFor(15, [&] { return !record->record().is_null(); })) {
        shot(window, dir, "05-fire-record-failed");
        std::fprintf(stderr, "tour: the fire alarm did not open (%s)\n", ui::testing::toastText().c_str());
        return 1;
    }
    runFor(0.3);
    shot(window, dir, "05-fire-record");

    record->linkClickAction(dynamic_cast<CCLabel*>(record->scrollView()->viewWithTag(FireMonitorInfoController::Location)));
    runFor(2.0);  // the push and the picture
    // A floor plan that does not open costs only its picture, not the run.
    if (dynamic_cast<CommonLocalLocaionController*>(nav->topViewController())) shot(window, dir, "06-floor-plan");
    nav->popViewController(false);
    runFor(0.3);

    // The route starts from the device's position: wait for the first fix.
    runFor(10, [] { return os::UserDefaults::standard().doubleForKey("latitude") != 0; });
    record->linkClickAction(
        dynamic_cast<CCLabel*>(record->scrollView()->viewWithTag(FireMonitorInfoController::UnitAddress)));
    runFor(1.5);
    if (auto* route = dynamic_cast<RouteSearchViewController*>(nav->topViewController())) {
        for (const auto& b : route->modeButtons())
            if (b->tag() == RouteSearchViewController::TagDriving) ui::testing::tap(b.get());
        runFor(3.0);  // the route search
        shot(window, dir, "07-route");
    }

    // Drops the record and whatever lies above it in one step.
    nav->popToViewController(tabs, false);
    runFor(0.3);
    if (nav->topViewController() != tabs || !filterList(list, idle)) {
        shot(window, dir, "08-fire-alarms-filtered-failed");
        std::fprintf(stderr, "tour: the fire alarms could not be filtered (%s)\n", ui::testing::toastText().c_str());
        return 1;
    }
    std::string unit = list->boxes()[0]->getComboBoxSelectedItem();
    std::size_t others = 0;
    // The comparison adds 0 or 1. With 12 rows, 2 of them naming another unit, others is 2 and the
    // function returns 1. A row without orgname is compared as an empty name.
    for (const auto& row : list->rows()) others += row.value("orgname", "") != unit;
    std::printf("tour: %zu fire alarms of %s (%zu of other units)\n", list->rows().size(), unit.c_str(), others);
    runFor(0.3);
    shot(window, dir, "08-fire-alarms-filtered");
    // An empty list would also give no other units, so it has to be ruled out separately.
    return others == 0 && !list->rows().empty() ? 0 : 1;
}

}  // namespace tour
