// The demo tour. The screens the other walks pass by: settings, the alarm
// broadcasts, the other pages of remote monitoring and of the grid area, and
// the pages the menu opens for features not built yet.
#include "tour/TourAreas.h"

#include <cstdio>
#include <string>

#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "kit/CCTabBarController.h"
#include "kit/FilterListSegmentsController.h"
#include "kit/FilterListView.h"
#include "kit/RecordScreenController.h"
#include "kit/WholeListController.h"
#include "monitoring/AlarmBroadcastController.h"
#include "monitoring/AlarmBroadcastDetailController.h"
#include "monitoring/EquipmentRunDetailController.h"
#include "monitoring/NetOnlineController.h"
#include "shell/MainController.h"
#include "shell/PendingScreenController.h"
#include "shell/SettingController.h"
#include "tour/TourSteps.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/SegmentedControl.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace tour {

namespace {

// A filter list with its rows in.
bool screensListLoaded(FilterListView* list) {
    // The null test comes first, so a failed cast or a missing page can be passed straight in.
    // Both conditions are needed: rows under a spinning header may still be replaced, and a header
    // at rest over no rows leaves nothing to open. A list that stays empty therefore counts as a
    // failure after 15 seconds.
    return list && runFor(15, [&] { return !list->header()->isRefreshing() && !list->rows().empty(); });
}

// A whole list with its rows in.
bool screensWholeLoaded(WholeListController* list) {
    return list && runFor(15, [&] { return !list->header()->isRefreshing() && !list->shownRows().empty(); });
}

// A record screen with its record in.
bool screensRecordLoaded(RecordScreenController* record) {
    // The record screen is on top before its record has come, and a null record() is what tells
    // the two states apart. A screen of another class arrives here as nullptr and fails at once,
    // without the wait.
    return record && runFor(15, [&] { return !record->record().is_null(); });
}

// A filter list's picture once its rows are in, then its first row's record
// with its record in (left open); the record screen, or nullptr.
RecordScreenController* screensListAndRecord(ui::Window& window, ui::NavigationController* nav,
                                             const std::string& dir, FilterListView* list, const std::string& listName,
                                             const std::string& recordName) {
    // Nothing is written or selected for a list that did not load, so the caller reports the
    // failure under a name of its own.
    if (!screensListLoaded(list)) return nullptr;
    runFor(0.3);
    shot(window, dir, listName);
    // Section 0, row 0. The row exists because screensListLoaded held only with at least one row
    // in.
    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    // Looked up only after the push has had its 0.6 seconds. If the selection opened nothing, the
    // top is still the screen with the list, the cast gives nullptr and the next check ends the
    // helper.
    auto* record = dynamic_cast<RecordScreenController*>(nav->topViewController());
    if (!screensRecordLoaded(record)) return nullptr;
    runFor(0.3);
    shot(window, dir, recordName);
    // The pointer is borrowed from the navigation stack, where the record screen is still on top.
    // The caller pops it, and must be done with the pointer by then.
    return record;
}

}  // namespace

// One long walk, area after area, each entered through the main menu and left with backToMenu. The
// first step that fails returns 1 through fail, and the areas after it are not visited, so a new
// area must also end on the menu for the next one to start from.
int moreScreens(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto fail = failure(window, dir);

    // Settings.
    if (ui::View* button = menuButton(nav, MainController::TagSetting)) ui::testing::tap(button);
    runFor(0.8);
    // This also catches a missing settings button: the tap is then skipped, the top stays what it
    // was and the cast gives nullptr.
    if (!dynamic_cast<SettingController*>(nav->topViewController())) return fail("settings", "settings did not open");
    shot(window, dir, "settings");
    if (!backToMenu(nav)) return fail("settings", "no way back from settings");

    // The alarm broadcasts and one broadcast.
    if (ui::View* button = menuButton(nav, 3)) ui::testing::tap(button);
    runFor(0.6);
    auto* broadcasts = dynamic_cast<AlarmBroadcastController*>(nav->topViewController());
    if (!screensWholeLoaded(broadcasts)) return fail("broadcast-01-list", "the broadcasts did not load");
    runFor(0.3);
    shot(window, dir, "broadcast-01-list");
    ui::testing::selectRow(broadcasts->tableView(), {0, 0});
    runFor(0.8);
    auto* broadcast = dynamic_cast<AlarmBroadcastDetailController*>(nav->topViewController());
    if (!broadcast) return fail("broadcast-02-detail", "the broadcast did not open");
    shot(window, dir, "broadcast-02-detail");
    // A broadcast without the More view is no failure. The walk then has two pictures of the
    // broadcasts instead of three.
    if (auto* more = broadcast->scrollView()->viewWithTag(AlarmBroadcastDetailController::More)) {
        ui::testing::tap(more);
        runFor(0.5);
        shot(window, dir, "broadcast-03-detail-more");
    }
    // Two screens are open here, the list and the broadcast; backToMenu pops to the menu itself,
    // so the depth does not matter.
    if (!backToMenu(nav)) return fail("broadcast", "no way back from the broadcasts");

    // Remote monitoring: the faults, the equipment and the gateways.
    auto* tabs = openGroup(nav, 1, 1);
    // openGroup gives nullptr when the button, the group or the tab is missing. That becomes a
    // null faults, which fails just below, before tabs is used without a test.
    auto* faults = tabs ? dynamic_cast<FilterListSegmentsController*>(tabs->selectedViewController()) : nullptr;
    if (!faults || !screensListAndRecord(window, nav, dir, faults->page(0), "monitoring-faults", "monitoring-fault"))
        return fail("monitoring-fault", "the faults or a fault did not load");
    // Back to the tab container, not to the menu: the next step taps another tab of the same
    // group.
    nav->popToViewController(tabs, false);
    runFor(0.3);

    if (!openTab(tabs, 2)) return fail("monitoring-equipment", "no equipment page");
    auto* equipment = tabs ? dynamic_cast<FilterListSegmentsController*>(tabs->selectedViewController()) : nullptr;
    // The helper returns the general record screen and the cast narrows it to the equipment's. A
    // list that did not load, a record that did not come and a screen of another class all end as
    // nullptr and share the one failure below. Once device is set, equipment is known to be set
    // too, which the segment steps further down rely on.
    auto* device = equipment ? dynamic_cast<EquipmentRunDetailController*>(screensListAndRecord(
                                   window, nav, dir, equipment->page(0), "monitoring-equipment",
                                   "monitoring-equipment-record"))
                             : nullptr;
    if (!device) return fail("monitoring-equipment-record", "the equipment or a device did not load");
    // The panel and the link in it are both optional. A device without them only gives fewer
    // pictures.
    if (device->toggleView()) {
        ui::testing::tap(device->toggleView()->toggleButton());
        runFor(0.5);
        shot(window, dir, "monitoring-equipment-record-more");
        if (auto* link = dynamic_cast<CCLabel*>(
                device->toggleView()->viewWithTag(EquipmentRunDetailController::RecentEvents))) {
            // The link's handler is called directly with the link, not through a tap on the
            // screen.
            device->linkClickAction(link);
            runFor(0.8);
            auto* events = dynamic_cast<WholeListController*>(nav->topViewController());
            if (!screensWholeLoaded(events)) return fail("monitoring-equipment-events", "the events did not load");
            runFor(0.3);
            shot(window, dir, "monitoring-equipment-events");
        }
    }
    // Takes off the record and, if the link was followed, the events page above it in one go.
    // device must not be used after this.
    nav->popToViewController(tabs, false);
    runFor(0.3);
    // The index is set first and valueChanged called by hand after it, so the handler finds
    // segment 1 in the control it is given. The order matters.
    equipment->segmentedControl()->setSelectedSegmentIndex(1);
    equipment->valueChanged(equipment->segmentedControl());
    runFor(0.3);
    if (!screensListAndRecord(window, nav, dir, equipment->page(1), "monitoring-equipment-events-list",
                              "monitoring-equipment-event"))
        return fail("monitoring-equipment-event", "the events or an event did not load");
    nav->popToViewController(tabs, false);
    runFor(0.3);

    if (!openTab(tabs, 3)) return fail("monitoring-gateways", "no gateway page");
    auto* gateways = tabs ? dynamic_cast<NetOnlineController*>(tabs->selectedViewController()) : nullptr;
    // The left side guards the right one: list() is reached only with a gateway page in hand.
    if (!gateways || !screensListLoaded(gateways->list())) return fail("monitoring-gateways", "no gateways");
    runFor(0.3);
    shot(window, dir, "monitoring-gateways");
    ui::testing::selectRow(gateways->list()->tableView(), {0, 0});
    runFor(0.6);
    auto* history = dynamic_cast<WholeListController*>(nav->topViewController());
    if (!screensWholeLoaded(history)) return fail("monitoring-gateway-history", "the gateway's history did not load");
    runFor(0.3);
    shot(window, dir, "monitoring-gateway-history");
    if (!backToMenu(nav)) return fail("monitoring", "no way back from remote monitoring");

    // The grid area's fires and one fire.
    tabs = openGroup(nav, 2, 1);
    auto* fires = tabs ? dynamic_cast<WholeListController*>(tabs->selectedViewController()) : nullptr;
    if (!screensWholeLoaded(fires)) return fail("area-fires", "the fires did not load");
    runFor(0.3);
    shot(window, dir, "area-fires");
    ui::testing::selectRow(fires->tableView(), {0, 0});
    runFor(1.0);
    shot(window, dir, "area-fire");
    if (!backToMenu(nav)) return fail("area", "no way back from the grid area");

    // The pages of features not built yet: two of my work, three of the statistics.
    const struct {
        // The tag of the menu button, then the tag of the tab button. {4, 3} taps menu button 4
        // and then tab 3 of the group it opens.
        int menu, page;
        const char* name;
    } pending[] = {{4, 3, "pending-reservation"},
                   {4, 4, "pending-acceptance"},
                   {5, 0, "pending-monitor-statistics"},
                   {5, 1, "pending-service-statistics"},
                   {5, 2, "pending-management-statistics"}};
    for (const auto& p : pending) {
        // Each page is reached from the menu afresh, even when the one before was in the same
        // group, so an entry can be added, removed or moved without regard to its neighbours.
        tabs = openGroup(nav, p.menu, p.page);
        if (!tabs || !dynamic_cast<PendingScreenController*>(tabs->selectedViewController()))
            return fail(p.name, "the page did not open");
        shot(window, dir, p.name);
        if (!backToMenu(nav)) return fail(p.name, "no way back from the page");
    }
    return 0;
}

}  // namespace tour
