// fireapp: the phone app on the desktop.
//   fireapp [--server HOST:PORT] [--tour DIR]
// --server (or $ZQ_ADDRESS_SERVICE) names the address service of the login:
// its HOST:PORT (or its URL) replaces the host and port of the "url_ServerIP"
// template, since the demo server's port is chosen by the system. With a display the app
// opens in a window; with --tour DIR, or without a display, it walks the main
// road and writes a PNG of each screen to DIR, with an app home of its own
// (unless $ZQ_APP_HOME names one), so what an earlier run saved does not
// change the road.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Model/StaticModel.h"
#include "controls/CCButton.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "controls/CCToggleView.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/CommonZBarController.h"
#include "controls/RouteSearchViewController.h"
#include "kit/FilterListView.h"
#include "monitoring/FireMonitorInfoController.h"
#include "monitoring/FireMonitorViewController.h"
#include "office/ApplyRecordView.h"
#include "office/OnlineApplyView.h"
#include "kit/PhotoArea.h"
#include "office/RecordDetailController.h"
#include "office/ServiceApplyController.h"
#include "office/NotificationChooseController.h"
#include "office/NotificationChooseView.h"
#include "office/NotificationDetailController.h"
#include "office/OnlineNotificationController.h"
#include "office/OnlineNotificationView.h"
#include "office/NoticedNotificationView.h"
#include "office/ReceiveNotificationView.h"
#include "ui/Application.h"
#include "shell/CCTabBarController.h"
#include "ui/SegmentedControl.h"
#include "units/BuildingDetailController.h"
#include "units/BuildingGatewayView.h"
#include "units/BuildingPlanPicView.h"
#include "units/ComponentListController.h"
#include "units/NetworkBasicInfoView.h"
#include "units/NetworkBuildingView.h"
#include "units/NetworkEquipmentView.h"
#include "units/NetworkPlanController.h"
#include "units/NetworkUnitController.h"
#include "units/NetworkUnitDetailController.h"
#include "units/NetworkUnitListView.h"
#include "units/NetworkWorkerController.h"
#include "units/PlanPicDetailController.h"
#include "units/ScanCertificationController.h"
#include "units/ApplicationAddView.h"
#include "units/ApplicationRecordDetailView.h"
#include "units/ApplicationRecordView.h"
#include "units/ModifyApplicationController.h"
#include "shell/MainController.h"
#include "training/AnnouncementController.h"
#include "training/AnnouncementDetailController.h"
#include "training/FireNewsController.h"
#include "training/KnowledgeController.h"
#include "training/KnowledgeDetailController.h"
#include "training/KnowledgeListView.h"
#include "training/NewsListView.h"
#include "ui/WebView.h"
#include "ui/CAEAGLLayer.h"
#include "video/PaintingView.h"
#include "video/VideoListController.h"
#include "video/ZQPlayerView.h"

#include "controls/CCTableView.h"
#include "maintenance/DoFunctionsServiceViewController.h"
#include "maintenance/DoTaskEmplacedInfoViewController.h"
#include "maintenance/FunctionsServiceController.h"
#include "maintenance/OnlineInfoViewController.h"
#include "maintenance/ServiceJobList.h"
#include "maintenance/AddConsumablesView.h"
#include "controls/CCDatePickerView.h"
#include "controls/RouteSearchViewController.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "ui/DatePicker.h"
#include "ui/TextView.h"
#include "kit/PhotoArea.h"
#include "maintenance/DoTaskListInfoViewController.h"
#include "maintenance/DoTaskListViewController.h"
#include "maintenance/MaintenanceInfoController.h"
#include "maintenance/MaintenanceManagementController.h"
#include "maintenance/MaintenanceViewController.h"
#include "ui/TextView.h"
#include "Model/UserModel.h"
#include "os/AudioPlayer.h"
#include "os/RunLoop.h"
#include "os/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/LoginController.h"
#include "supervision/DuxunDetailController.h"
#include "supervision/SuperiseDetailController.h"
#include "supervision/SuperiseHistoryView.h"
#include "supervision/SuperiseTaskListView.h"
#include "supervision/ToggleSubView.h"
#include "ui/TextView.h"
#include "ui/ScrollView.h"
#include "supervision/TaskSurperiseController.h"
#include "ui/Button.h"
#include "ui/ImagePickerController.h"
#include "ui/NavigationController.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Responder.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"
#include "ui/testing/Driver.h"
#include "office/AttendanceController.h"
#include "office/AttendanceDetailController.h"
#include "office/AttendanceRecord.h"
#include "office/AttendanceView.h"
#include "office/ComplaintDetailView.h"
#include "office/ComplaintRecordView.h"
#include "office/MyWorkDetailController.h"
#include "office/OnlineComplaintController.h"
#include "office/OnlineComplaintView.h"
#include "controls/CCRadioButton.h"
#include "controls/CCRadioGroup.h"
#include "training/ExamQuestions.h"
#include "training/HeadView.h"
#include "training/TrainController.h"
#include "training/TrainCourwareDetailView.h"
#include "training/TrainCouswareView.h"
#include "training/TrainExamScanController.h"
#include "training/TrainExamScoreController.h"
#include "training/TrainExamTestController.h"
#include "training/TrainExamView.h"
#include "os/DateFormat.h"
#include "supervision/DuchaStatisticsView.h"
#include "supervision/SuperviseController.h"
#include "supervision/SuperviseDetailBar.h"
#include "supervision/SuperviseDetailController.h"
#include "supervision/ZuoyeStatisticsView.h"
#include "ui/MultiSelectPickerView.h"

namespace {

// "HOST:PORT" from "HOST:PORT" or a URL such as "http://HOST:PORT/ServerIP?...".
std::string hostPortOf(std::string text) {
    if (auto scheme = text.find("://"); scheme != std::string::npos) text = text.substr(scheme + 3);
    return text.substr(0, text.find_first_of("/?#"));
}

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--server HOST:PORT|URL] [--tour DIR]\n", self);
    return 2;
}

// Runs the loop (real clock) for a while, or until done holds.
bool runFor(double seconds, const std::function<bool()>& done = [] { return false; }) {
    return os::RunLoop::main().runUntil(done, seconds);
}

bool shot(ui::Window& window, const std::string& dir, const std::string& name) {
    std::string path = (std::filesystem::path(dir) / (name + ".png")).string();
    bool ok = window.writePng(path);
    std::printf("tour: %s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}

// The main menu, as every area of the tour starts from it.
MainController* mainMenu(ui::NavigationController* nav) {
    for (const auto& vc : nav->viewControllers())
        if (auto* menu = dynamic_cast<MainController*>(vc.get())) return menu;
    return nullptr;
}

ui::View* menuButton(ui::NavigationController* nav, int tag) {
    if (auto* menu = mainMenu(nav))
        for (const auto& b : menu->buttons())
            if (b->tag() == tag) return b.get();
    return nullptr;
}

// The feature group behind menu button `menuTag`, opened as a finger would,
// and its page `page` by a tap on that tab button (the first page when
// `page` is negative). nullptr when the button, the group or the tab is missing.
CCTabBarController* openGroup(ui::NavigationController* nav, int menuTag, int page = -1) {
    ui::View* button = menuButton(nav, menuTag);
    if (!button) return nullptr;
    ui::testing::tap(button);
    runFor(0.6);
    auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
    if (!tabs || page < 0) return tabs;
    ui::Button* tab = nullptr;
    if (tabs->tabStrip())
        for (const auto& v : tabs->tabStrip()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(v.get()); b && b->tag() == page) tab = b;
    if (!tab) return nullptr;
    ui::testing::tap(tab);
    runFor(0.8);
    return tabs;
}

// Back to the main menu at the end of an area.
bool backToMenu(ui::NavigationController* nav) {
    auto* menu = mainMenu(nav);
    if (!menu) return false;
    if (auto* editing = ui::Responder::firstResponder()) editing->resignFirstResponder();
    nav->popToViewController(menu, false);
    runFor(0.3);
    return nav->topViewController() == menu;
}

// Shows the filter panel of a list, picks the second entry of its first
// drop-down and queries; true when the filtered list came back.
bool filterList(FilterListView* list, const std::function<bool()>& idle) {
    auto box = list->boxes().empty() ? nullptr : list->boxes()[0];
    if (!box || box->getDataArray().size() < 2) return false;
    if (list->toggleView()->isSubViewHidden()) {  // the panel is folded
        ui::testing::tap(list->toggleView()->toggleButton());
        runFor(0.4);
    }
    ui::testing::tap(box->button());
    runFor(0.4);
    ui::testing::selectRow(box->tableView(), {0, 1});
    runFor(0.4);
    auto* query = ui::testing::findByText("查询", list);
    if (!query || !ui::testing::tap(query)) return false;
    runFor(0.2);
    return runFor(15, idle);
}

// Remote monitoring: the fire alarms paged through, one alarm opened, its
// floor plan and the route to its unit; then the alarms of one unit through
// the filter.
int tourMonitoring(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto* tabs = openGroup(nav, 1);
    auto* fire = tabs ? dynamic_cast<FireMonitorViewController*>(tabs->selectedViewController()) : nullptr;
    FilterListView* list = fire ? fire->page(0) : nullptr;
    auto idle = [&] { return list && !list->header()->isRefreshing() && !list->footer()->isRefreshing(); };
    if (!list || !runFor(15, [&] { return idle() && !list->rows().empty(); })) {
        shot(window, dir, "03-fire-alarms-failed");
        std::fprintf(stderr, "tour: the fire alarms did not load (%s)\n", ui::testing::toastText().c_str());
        return 1;
    }
    runFor(0.3);
    shot(window, dir, "03-fire-alarms");
    for (int page = 2; page <= 3; ++page) {
        ui::testing::pullFooter(list->tableView());
        runFor(15, idle);
    }
    std::printf("tour: %zu fire alarms in %lld pages\n", list->rows().size(), static_cast<long long>(list->pageNo()));
    runFor(0.3);
    shot(window, dir, "04-fire-alarms-paged");

    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* record = dynamic_cast<FireMonitorInfoController*>(nav->topViewController());
    if (!record || !runFor(15, [&] { return !record->record().is_null(); })) {
        shot(window, dir, "05-fire-record-failed");
        std::fprintf(stderr, "tour: the fire alarm did not open (%s)\n", ui::testing::toastText().c_str());
        return 1;
    }
    runFor(0.3);
    shot(window, dir, "05-fire-record");

    record->linkClickAction(dynamic_cast<CCLabel*>(record->scrollView()->viewWithTag(FireMonitorInfoController::Location)));
    runFor(2.0);  // the push and the picture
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

    nav->popToViewController(tabs, false);
    runFor(0.3);
    if (nav->topViewController() != tabs || !filterList(list, idle)) {
        shot(window, dir, "08-fire-alarms-filtered-failed");
        std::fprintf(stderr, "tour: the fire alarms could not be filtered (%s)\n", ui::testing::toastText().c_str());
        return 1;
    }
    std::string unit = list->boxes()[0]->getComboBoxSelectedItem();
    std::size_t others = 0;
    for (const auto& row : list->rows()) others += row.value("orgname", "") != unit;
    std::printf("tour: %zu fire alarms of %s (%zu of other units)\n", list->rows().size(), unit.c_str(), others);
    runFor(0.3);
    shot(window, dir, "08-fire-alarms-filtered");
    return others == 0 && !list->rows().empty() ? 0 : 1;
}

// A walk's failure: its screen as "<name>-failed" and why, with the toast shown.
auto failure(ui::Window& window, const std::string& dir) {
    return [&window, dir](const std::string& name, const char* what) {
        shot(window, dir, name + "-failed");
        std::fprintf(stderr, "tour: %s (%s)\n", what, ui::testing::toastText().c_str());
        return 1;
    };
}

// A walk that hands tags to the scanner itself: no picture of the camera
// folder may be read first.
struct CameraOff {
    std::string saved;
    bool had = false;
    CameraOff() {
        if (const char* v = std::getenv("ZQ_CAMERA_DIR")) { saved = v; had = true; }
        ::unsetenv("ZQ_CAMERA_DIR");
    }
    ~CameraOff() { if (had) ::setenv("ZQ_CAMERA_DIR", saved.c_str(), 1); }
    CameraOff(const CameraOff&) = delete;
    CameraOff& operator=(const CameraOff&) = delete;
};

// The task screen of the my-task tabs, opened from the menu as a finger would.
TaskSurperiseController* openTaskScreen(ui::NavigationController* nav) {
    auto* tabs = openGroup(nav, 0, 2);
    if (!tabs) {
        std::fprintf(stderr, "tour: no task tabs\n");
        return nullptr;
    }
    return dynamic_cast<TaskSurperiseController*>(tabs->selectedViewController());
}

// Inspections: the inspector's tasks from the server, coloured by result
// with the blinking alarm, then the same tasks on the offline page.
int tourSupervision(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto* screen = openTaskScreen(nav);
    SuperiseTaskListView* online = screen ? screen->taskList(0) : nullptr;
    if (!online || !runFor(15, [&] { return !online->allRows().empty(); })) {
        shot(window, dir, "09-inspection-online-failed");
        std::fprintf(stderr, "tour: the inspection tasks did not load (%s)\n", ui::testing::toastText().c_str());
        return 1;
    }
    runFor(0.3, [&] { return online->counterLabel(2) && !online->counterLabel(2)->text().empty(); });
    shot(window, dir, "09-inspection-online");
    std::printf("tour: %zu inspection tasks, %d near or past their deadline\n", online->allRows().size(),
                online->baojing());
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    screen->valueChanged(screen->segmentedControl());
    runFor(0.5);
    SuperiseTaskListView* offline = screen->taskList(1);
    if (!offline || offline->allRows().empty()) {
        std::fprintf(stderr, "tour: the offline tasks are empty\n");
        return 1;
    }
    shot(window, dir, "10-inspection-offline");
    return 0;
}

// Networked units: the units of a county and of a scanned tag, one unit's
// record with its tabs, a building's gateways and floor plan with its
// components, the practitioners and a plan; then a product certified by its tag.
int tourUnits(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    CameraOff cameraOff;  // the walk hands the tags to the scanner itself

    auto fail = [&](const char* what) {
        shot(window, dir, std::string("units-failed"));
        std::fprintf(stderr, "tour: %s (%s)\n", what, ui::testing::toastText().c_str());
        return 1;
    };
    auto* tabs = openGroup(nav, 2);
    auto* units = tabs ? dynamic_cast<NetworkUnitController*>(tabs->selectedViewController()) : nullptr;
    NetworkUnitListView* list = units ? units->list() : nullptr;
    auto idle = [&] { return list && !list->header()->isRefreshing() && !list->footer()->isRefreshing(); };
    if (!list || !runFor(15, [&] { return idle() && !list->rows().empty(); })) return fail("the units did not load");
    runFor(0.3);
    shot(window, dir, "units-01-unit-list");
    if (!filterList(list, idle)) return fail("the units could not be filtered by county");
    std::printf("tour: %zu units in %s\n", list->rows().size(), list->boxes()[0]->getComboBoxSelectedItem().c_str());
    runFor(0.3);
    shot(window, dir, "units-02-unit-list-county");

    // A unit's tag scanned: the scanner hands its text to the list.
    ui::testing::tap(ui::testing::findByText("扫描", list));
    runFor(0.6);
    auto* scanner = dynamic_cast<CommonZBarController*>(nav->topViewController());
    if (!scanner) return fail("no scanner");
    list->zbarController(scanner, "ZQ-UNIT-0001");
    if (!runFor(15, [&] { return idle() && list->rows().size() == 1; })) return fail("the scanned unit did not come");
    runFor(0.3);
    shot(window, dir, "units-03-unit-list-scanned");

    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* record = dynamic_cast<NetworkUnitDetailController*>(nav->topViewController());
    auto* basic = record ? dynamic_cast<NetworkBasicInfoView*>(record->pageView(0)) : nullptr;
    if (!basic || !runFor(15, [&] { return !basic->mDict().is_null(); })) return fail("the unit record did not load");
    runFor(0.3);
    shot(window, dir, "units-04-unit-record");
    auto tab = [&](int index) {
        record->segmentedControl()->setSelectedSegmentIndex(index);
        record->valueChanged(record->segmentedControl());
        runFor(0.3);
    };
    tab(NetworkUnitDetailController::Equipment);
    auto* facilities = dynamic_cast<NetworkEquipmentView*>(record->pageView(NetworkUnitDetailController::Equipment));
    if (!facilities || !runFor(15, [&] { return !facilities->rows().empty() && !facilities->header()->isRefreshing(); }))
        return fail("the facilities did not load");
    runFor(0.3);
    shot(window, dir, "units-05-facilities");
    tab(NetworkUnitDetailController::Firesite);
    runFor(2.0);
    shot(window, dir, "units-06-key-sites");
    tab(NetworkUnitDetailController::Building);
    auto* buildings = dynamic_cast<NetworkBuildingView*>(record->pageView(NetworkUnitDetailController::Building));
    if (!buildings || !runFor(15, [&] { return !buildings->list().shownRows().empty(); }))
        return fail("the buildings did not load");
    ui::testing::selectRow(buildings->list().tableView(), {0, 0});
    runFor(0.6);
    auto* building = dynamic_cast<BuildingDetailController*>(nav->topViewController());
    if (!building) return fail("the building did not open");
    shot(window, dir, "units-07-building-record");
    auto buildingTab = [&](int index) {
        building->segmentedControl()->setSelectedSegmentIndex(index);
        building->valueChanged(building->segmentedControl());
        runFor(0.3);
    };
    buildingTab(1);
    auto* gateways = dynamic_cast<BuildingGatewayView*>(building->pageView(1));
    if (!gateways || !runFor(15, [&] { return !gateways->list().shownRows().empty(); }))
        return fail("the gateways did not load");
    shot(window, dir, "units-08-gateways");
    ui::testing::selectRow(gateways->list().tableView(), {0, 0});
    runFor(0.6);
    shot(window, dir, "units-09-gateway");
    nav->popViewController(false);
    buildingTab(2);
    auto* plans = dynamic_cast<BuildingPlanPicView*>(building->pageView(2));
    if (!plans || !runFor(15, [&] { return !plans->list().shownRows().empty(); }))
        return fail("the floor plans did not load");
    ui::testing::selectRow(plans->list().tableView(), {0, 0});
    runFor(2.0);  // the push and the picture
    auto* plan = dynamic_cast<PlanPicDetailController*>(nav->topViewController());
    if (!plan) return fail("the floor plan did not open");
    shot(window, dir, "units-10-floor-plan");
    plan->clickAction2(nullptr);
    runFor(0.6);
    auto* components = dynamic_cast<ComponentListController*>(nav->topViewController());
    NetworkEquipmentView* parts = components ? components->list() : nullptr;
    if (!parts || !runFor(15, [&] { return !parts->rows().empty() && !parts->header()->isRefreshing(); }))
        return fail("the components did not load");
    runFor(0.3);
    shot(window, dir, "units-11-component-list");
    ui::testing::selectRow(parts->tableView(), {0, 2});
    runFor(3.0);
    shot(window, dir, "units-12-component");

    nav->popToViewController(record, false);
    tab(NetworkUnitDetailController::BasicInfo);
    ui::testing::tap(basic->button(NetworkBasicInfoView::Worker));
    runFor(0.6);
    auto* workers = dynamic_cast<NetworkWorkerController*>(nav->topViewController());
    if (!workers || !runFor(15, [&] { return !workers->shownRows().empty(); })) return fail("no practitioners");
    runFor(0.3);
    shot(window, dir, "units-13-practitioners");
    nav->popViewController(false);
    ui::testing::tap(basic->button(NetworkBasicInfoView::Plan));
    runFor(0.6);
    auto* unitPlans = dynamic_cast<NetworkPlanController*>(nav->topViewController());
    if (!unitPlans || !runFor(15, [&] { return !unitPlans->shownRows().empty(); })) return fail("no plans");
    ui::testing::selectRow(unitPlans->tableView(), {0, 0});
    runFor(3.0);
    shot(window, dir, "units-14-plan");

    // A product certified by its tag.
    if (!backToMenu(nav)) return fail("could not get back to the main menu");
    auto* certify = menuButton(nav, 9);
    if (!certify) return fail("no certification button on the menu");
    ui::testing::tap(certify);
    runFor(0.6);
    auto* certification = dynamic_cast<ScanCertificationController*>(nav->topViewController());
    if (!certification) return fail("no certification screen");
    ui::testing::tap(ui::testing::findByText("扫描", certification->view().get()));
    runFor(0.6);
    scanner = dynamic_cast<CommonZBarController*>(nav->topViewController());
    if (!scanner) return fail("no scanner");
    certification->zbarController(scanner, "ZQ-TAG-01000");
    if (!runFor(15, [&] { return !certification->record().is_null(); })) return fail("the product was not found");
    runFor(2.0);  // the picture
    shot(window, dir, "units-15-certification");
    return 0;
}

// Unit applications: a new unit filed with its site plan and two photos from
// the area group's third page, then the records with it pending, and one
// record's detail.
int tourApplications(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = [&](const char* what) {
        shot(window, dir, "units-apply-failed");
        std::fprintf(stderr, "tour: %s (%s)\n", what, t::toastText().c_str());
        return 1;
    };
    auto* tabs = openGroup(nav, 2, 2);
    if (!tabs) return fail("no applications tab");
    auto* screen = dynamic_cast<ModifyApplicationController*>(tabs->selectedViewController());
    ApplicationAddView* form = screen ? screen->addView() : nullptr;
    if (!form || !runFor(15, [&] { return form->isObtainDataSuccess(); })) return fail("the application form did not load");
    runFor(0.3);
    auto press = [&](ui::View* control) {
        if (!control) return false;
        auto* scroll = form->scrollView();
        double y = control->convertRectToView(control->bounds(), scroll).y();
        double most = std::max(0.0, scroll->contentSize().height - scroll->frame().height());
        scroll->setContentOffset({0, std::clamp(y - 150, 0.0, most)});
        runFor(0.1);
        return t::tap(control);
    };
    auto addPhoto = [&](CCLabel* link, std::size_t index) {
        if (!press(link) || !t::tapActionSheetButton("本地上传")) return false;
        runFor(0.6);
        auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController());
        if (!picker) return false;
        picker->pick(index);
        runFor(0.8);
        return true;
    };
    form->countieBox()->setComboBoxSelected(1);
    form->communityBox()->setComboBoxSelected(1);
    form->nameField()->setText("红星卫生服务站");
    form->unitTag()->setText("ZQ-UNIT-0031");
    form->addressField()->setText("成都市青羊区红星路58号");
    form->contactField()->setText("陈静");
    form->phoneNo()->setText("13880002345");
    form->buildingField()->setText("门诊楼");
    form->remarkField()->setText("新开业单位申请接入");
    // Where a position source is configured, the unit's position from one fix.
    if (const char* track = std::getenv("ZQ_LOCATION_TRACK"); track && *track) {
        press(form->locationButton());
        press(form->locationButton());
        runFor(5, [&] { return !form->xLabel()->text().empty(); });
    }
    if (!addPhoto(form->totalPicLabel(), 0) || !form->sitePlanSlot()) return fail("no site plan was picked");
    if (!addPhoto(form->waiPicLabel(), 1) || !addPhoto(form->waiPicLabel(), 2) || form->waiArray().size() != 2)
        return fail("no appearance photos were picked");
    form->waiArray()[0]->desField()->setText("正门");
    form->waiArray()[1]->desField()->setText("消防通道");
    form->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "units-apply-form");
    form->scrollView()->setContentOffset(
        {0, std::max(0.0, form->scrollView()->contentSize().height - form->scrollView()->frame().height())});
    runFor(0.3);
    shot(window, dir, "units-apply-form-photos");
    if (!press(t::findByText("提交", form->scrollView())) || !t::tapAlertButton("确定"))
        return fail("the application could not be sent");
    if (!runFor(20, [&] { return !form->isSending(); }) || t::toastText() != "提交成功")
        return fail("the application was not accepted");
    std::printf("tour: unit application sent with its site plan and two photos\n");
    runFor(3.5);  // the toast goes

    auto* seg = screen->segmentedControl();
    seg->setSelectedSegmentIndex(1);
    screen->valueChanged(seg);
    runFor(0.3);
    ApplicationRecordView* records = screen->recordView();
    if (!records || !runFor(15, [&] { return !records->header()->isRefreshing() && !records->shownRows().empty(); }))
        return fail("the applications did not load");
    if (records->shownRows()[0].value("unitname", "") != "红星卫生服务站" ||
        records->shownRows()[0].value("applyfettle", "") != "待处理")
        return fail("the application sent is not pending in the list");
    runFor(0.3);
    shot(window, dir, "units-apply-records");
    t::selectRow(records->tableView(), {0, 0});
    runFor(0.8);
    if (!dynamic_cast<ApplicationRecordDetailView*>(nav->topViewController()->view().get()))
        return fail("the application did not open");
    shot(window, dir, "units-apply-record-detail");
    return 0;
}

// Service applications: an application filled from a scanned tag with a
// photo and sent; the list of applications; the one waiting for the user's
// verdict opened and evaluated.
int tourOffice(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto* tabs = openGroup(nav, 4);
    auto* apply = tabs ? dynamic_cast<ServiceApplyController*>(tabs->selectedViewController()) : nullptr;
    OnlineApplyView* form = apply ? apply->applyView() : nullptr;
    if (!form || !runFor(15, [&] { return !form->header()->isRefreshing() && !form->allTypeArray().empty(); })) {
        std::fprintf(stderr, "tour: the application form did not load (%s)\n", t::toastText().c_str());
        return 1;
    }
    auto fail = failure(window, dir);
    auto press = [&](const std::string& title, ui::View* in) {
        ui::View* b = t::findByText(title, in);
        if (!b) return false;
        if (auto* scroll = form->scrollView(); b->isDescendantOfView(scroll)) {
            scroll->scrollRectToVisible(b->convertRectToView(b->bounds(), scroll), false);
            runFor(0.1);
        }
        return t::tap(b);
    };

    // The product tag on the device, through the scanner: the tag's picture
    // from the camera folder, read by the scanner's own reader.
    std::string tagPicture;
    if (const char* codes = std::getenv("ZQ_CAMERA_DIR")) tagPicture = std::string(codes) + "/qr-ZQ-TAG-01001.png";
    CameraOff cameraOff;
    press("扫描", form);
    runFor(0.6);
    auto* scanner = dynamic_cast<CommonZBarController*>(nav->topViewController());
    auto picture = os::CameraReader::loadFrame(tagPicture);
    if (!scanner || !picture.ok()) return fail("office-apply-scan", "no scanner or no picture of the tag");
    scanner->readerView().feed(*picture);
    runFor(15, [&] { return nav->topViewController() == tabs; });
    runFor(0.6);
    if (!runFor(15, [&] { return !form->applyTitleField()->text().empty(); }))
        return fail("office-apply-scan", "the scanned tag did not fill the form");
    form->descField()->setText("探测器频繁误报，指示灯常亮");
    t::tap(form->timeLink());
    runFor(0.3);
    t::tap(form->datePickerView()->setButton());
    runFor(0.3);
    press("拍照", form);
    runFor(0.4);
    t::tapActionSheetButton("本地上传");
    runFor(0.6);
    if (auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController())) picker->pick(0);
    runFor(0.8);
    if (form->photoArea()->slots().empty()) return fail("office-apply-form", "no photo was picked");
    form->photoArea()->slots().front()->desField()->setText("探测器");
    form->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "office-apply-form");
    std::string title = form->applyTitleField()->text();
    press("提交", form);
    if (!runFor(20, [&] { return t::toastText() == "提交成功" || t::toastText() == "提交失败"; }) ||
        t::toastText() != "提交成功")
        return fail("office-apply-form", "the application was not sent");
    std::printf("tour: application sent with its photo\n");

    // The applications.
    auto* seg = apply->segmentedControl();
    t::tap(seg, {seg->frame().width() * 0.75, seg->frame().height() / 2});
    runFor(0.3);
    ApplyRecordView* list = apply->recordView();
    if (!list || !runFor(15, [&] { return !list->header()->isRefreshing() && !list->allRows().empty(); }))
        return fail("office-apply-records", "the applications did not load");
    if (list->shownRows()[0].value("Title", "") != title)
        return fail("office-apply-records", "the application sent is not in the list");
    std::printf("tour: application %s listed\n", list->shownRows()[0].value("Num", "").c_str());
    runFor(0.3);
    shot(window, dir, "office-apply-records");
    int waiting = -1;
    for (std::size_t i = 0; i < list->shownRows().size(); ++i)
        if (list->shownRows()[i].value("Applystatus", "") == "待评价") waiting = int(i);
    if (waiting < 0) return fail("office-apply-records", "no application waits for an evaluation");
    t::selectRow(list->tableView(), {0, waiting});
    runFor(0.6);
    auto* detail = dynamic_cast<RecordDetailController*>(nav->topViewController());
    if (!detail) return fail("office-apply-detail", "the application did not open");
    t::tap(detail->toggleCenter()->toggleButton());
    runFor(2.0);  // the photos
    shot(window, dir, "office-apply-detail");
    auto* scroll = detail->scrollView();
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    runFor(0.3);
    shot(window, dir, "office-apply-evaluation");
    t::tap(t::findByText("提交", detail->commentView()));
    if (!runFor(15, [&] { return nav->topViewController() == tabs; }))
        return fail("office-apply-evaluation", "the evaluation was not sent");
    std::printf("tour: application %s evaluated\n", list->shownRows()[waiting].value("Num", "").c_str());
    runFor(0.6);
    return 0;
}

// Maintenance work orders: the orders of "我的任务", one opened with its
// counters, a part item checked and sent with a photo, the counters when the
// order opens again; then a placement item with a reported error.
int tourMaintenance(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    auto* tabs = openGroup(nav, 0);
    auto* entry = tabs ? dynamic_cast<MaintenanceViewController*>(tabs->selectedViewController()) : nullptr;
    MaintenanceManagementController* orders = entry ? entry->maintenanceManagementController() : nullptr;
    auto listed = [](CCTableView* table) {
        return runFor(15, [table] { return !table->tableFooterView() || table->ccState() != CCTableView::Loading; });
    };
    if (!orders || !listed(orders->tableView()) || orders->mAllArray().empty())
        return fail("maintenance-01-orders", "the work orders did not load");
    runFor(0.3);
    shot(window, dir, "maintenance-01-orders");
    std::printf("tour: %zu work orders\n", orders->mAllArray().size());

    // An order by its number: its overview, then its item list.
    auto openOrder = [&](const std::string& num) -> MaintenanceInfoController* {
        const auto& rows = orders->mAllArray();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].value("Num", "") == num) {
                t::selectRow(orders->tableView(), {0, int(i)});
                runFor(0.6);
                return dynamic_cast<MaintenanceInfoController*>(nav->topViewController());
            }
        return nullptr;
    };
    auto openItems = [&](MaintenanceInfoController* info) -> DoTaskItemList* {
        t::tap(t::findByText("进入作业", info->view().get()));
        runFor(0.4);
        auto* list = dynamic_cast<DoTaskItemList*>(nav->topViewController());
        if (!list || !listed(list->tableView()) || list->mAllArray().empty()) return nullptr;
        return list;
    };
    auto press = [&](ui::ViewController* screen, ui::ScrollView* scroll, const std::string& title) {
        ui::View* b = t::findByText(title, screen->view().get());
        if (!b) return false;
        scroll->scrollRectToVisible(b->convertRectToView(b->bounds(), scroll), false);
        runFor(0.1);
        return t::tap(b);
    };

    auto* info = openOrder("WH20261201");
    if (!info) return fail("maintenance-02-overview", "the order did not open");
    runFor(0.3);
    shot(window, dir, "maintenance-02-overview");
    auto* items = openItems(info);
    if (!items) return fail("maintenance-03-items", "the items did not load");
    runFor(0.3);
    shot(window, dir, "maintenance-03-items");
    t::selectRow(items->tableView(), {0, 0});
    runFor(0.6);
    auto* check = dynamic_cast<DoTaskListInfoViewController*>(nav->topViewController());
    if (!check || check->pointBoxes().size() < 2) return fail("maintenance-04-check-item", "the item did not open");
    check->pointBoxes()[1]->setComboBoxSelected(1);  // the second point fails
    if (check->noteView()) check->noteView()->setText("加烟试验主机未报警，已更换探测器");
    press(check, check->scrollView(), "拍照");
    runFor(0.4);
    t::tapActionSheetButton("从手机相册获取");
    runFor(0.6);
    if (auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController())) picker->pick(0);
    runFor(0.8);
    if (check->photoArea()->slots().empty()) return fail("maintenance-04-check-item", "no photo was picked");
    check->photoArea()->slots().front()->desField()->setText("更换后的探测器");
    check->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "maintenance-04-check-item");
    press(check, check->scrollView(), "提交");
    if (!runFor(20, [&] { return t::toastText() == "提交数据成功" || t::toastText() == "提交数据失败"; }) ||
        t::toastText() != "提交数据成功")
        return fail("maintenance-04-check-item", "the item was not sent");
    std::printf("tour: item sent with its photo\n");
    nav->popToViewController(tabs, false);
    runFor(0.6);
    info = openOrder("WH20261201");
    if (!info) return fail("maintenance-05-overview-counted", "the order did not open again");
    runFor(0.3);
    shot(window, dir, "maintenance-05-overview-counted");
    std::printf("tour: %s\n", info->counterTexts().size() > 2 ? info->counterTexts()[2].c_str() : "?");

    // A placement item: its tag reported wrong.
    nav->popToViewController(tabs, false);
    runFor(0.6);
    info = openOrder("BS20261203");
    items = info ? openItems(info) : nullptr;
    if (!items) return fail("maintenance-06-placement", "the placement items did not load");
    t::selectRow(items->tableView(), {0, 0});
    runFor(0.6);
    auto* placement = dynamic_cast<DoTaskEmplacedInfoViewController*>(nav->topViewController());
    if (!placement) return fail("maintenance-06-placement", "the placement item did not open");
    press(placement, placement->scrollView(), "位置报错");
    runFor(0.3);
    if (placement->noteView()) placement->noteView()->setText("实际安装在走廊西侧");
    placement->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "maintenance-06-placement");
    return 0;
}

// The login screen (and with the keyboard up), then the demo user's login.
int tourLogin(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto* login = nav ? dynamic_cast<LoginController*>(nav->topViewController()) : nullptr;
    if (!login) {
        std::fprintf(stderr, "tour: no login screen\n");
        return 1;
    }
    runFor(0.3);
    if (!shot(window, dir, "01-login")) return 1;
    ui::testing::tap(login->uPWD());
    runFor(0.4);  // the lift
    shot(window, dir, "01-login-keyboard");
    login->view()->endEditing(true);
    runFor(0.4);

    login->uPhone()->setText("13800000000");
    login->uID()->setText("demo");
    login->uPWD()->setText("demo");
    ui::testing::tap(login->loginBtn());
    bool left = runFor(15, [&] { return nav->topViewController() != login || !ui::testing::toastText().empty(); });
    runFor(0.6);  // the push animation
    if (!left || nav->topViewController() == login) {
        shot(window, dir, "02-login-failed");
        std::fprintf(stderr, "tour: the demo login did not go through (%s)\n", ui::testing::toastText().c_str());
        return 1;
    }
    auto user = StaticModel::getUserModel();
    std::printf("tour: logged in as %s (%s, %s)\n", user ? user->Name().c_str() : "?",
                user ? user->UserType().c_str() : "?", StaticModel::getServiceIP().c_str());
    shot(window, dir, "02-after-login");
    return 0;
}

// The menu button of a tag (nullptr when the menu has none).

// News and knowledge: fire news paged through and an article opened, centre
// news and the announcements; then under training the laws of one category
// through the drop-down, and one law opened.
int tourNewsKnowledge(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto failed = failure(window, dir);
    auto idle = [](InfoListView* list) {
        return list && !list->header()->isRefreshing() && !list->footer()->isRefreshing();
    };
    auto chooseSegment = [](SegmentContainerController* screen, int index) {
        screen->segmentedControl()->setSelectedSegmentIndex(index);
        screen->valueChanged(screen->segmentedControl());
    };
    auto* tabs = openGroup(nav, 6);
    auto* news = tabs ? dynamic_cast<FireNewsController*>(tabs->selectedViewController()) : nullptr;
    InfoListView* list = news ? news->list(0) : nullptr;
    if (!list || !runFor(15, [&] { return idle(list) && !list->rows().empty(); }))
        return failed("training-news-list", "the fire news did not load");
    runFor(1.0);  // the thumbnails
    shot(window, dir, "training-news-list");
    for (int page = 2; page <= 3; ++page) {
        ui::testing::pullFooter(list->tableView());
        runFor(15, [&] { return idle(list); });
    }
    std::printf("tour: %zu fire news in %lld pages (%s)\n", list->rows().size(),
                static_cast<long long>(list->pageNo()), ui::testing::toastText().c_str());
    runFor(0.3);
    shot(window, dir, "training-news-paged");

    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* article = dynamic_cast<AnnouncementDetailController*>(nav->topViewController());
    if (!article || article->webView()->html().empty()) return failed("training-news-article", "no article opened");
    shot(window, dir, "training-news-article");
    nav->popViewController(false);
    runFor(0.3);

    chooseSegment(news, 1);
    list = news->list(1);
    if (!list || !runFor(15, [&] { return idle(list) && !list->rows().empty(); }))
        return failed("training-news-center", "the centre news did not load");
    runFor(1.0);
    shot(window, dir, "training-news-center");

    ui::Button* second = nullptr;
    for (const auto& v : tabs->tabStrip()->subviews())
        if (auto* b = dynamic_cast<ui::Button*>(v.get()); b && b->tag() == 1) second = b;
    if (second) ui::testing::tap(second);
    runFor(1.0);
    auto* notices = dynamic_cast<AnnouncementController*>(tabs->selectedViewController());
    list = notices ? notices->list(0) : nullptr;
    if (!list || !runFor(15, [&] { return idle(list) && !list->rows().empty(); }))
        return failed("training-news-announcements", "the announcements did not load");
    runFor(1.0);
    shot(window, dir, "training-news-announcements");

    if (!backToMenu(nav)) return 1;
    tabs = openGroup(nav, 8);
    auto* knowledge = tabs ? dynamic_cast<KnowledgeController*>(tabs->selectedViewController()) : nullptr;
    KnowledgeListView* laws = knowledge ? knowledge->list(0) : nullptr;
    if (!laws || !runFor(15, [&] { return idle(laws) && !laws->rows().empty(); }) ||
        laws->comboBox()->getDataArray().size() < 3)
        return failed("training-knowledge-laws", "the laws did not load");
    ui::testing::tap(laws->comboBox()->button());
    runFor(0.4);
    shot(window, dir, "training-knowledge-laws");
    ui::testing::selectRow(laws->comboBox()->tableView(), {0, 2});
    runFor(0.3);
    runFor(15, [&] { return idle(laws); });
    std::string category = laws->category();
    std::size_t others = 0;
    for (const auto& row : laws->rows()) others += row.value("Type", "") != category;
    std::printf("tour: %zu laws of %s (%zu of other categories)\n", laws->rows().size(), category.c_str(), others);
    runFor(0.3);
    shot(window, dir, "training-knowledge-filtered");
    if (laws->rows().empty() || others != 0) return failed("training-knowledge-filtered", "the category did not apply");

    ui::testing::selectRow(laws->tableView(), {0, 0});
    runFor(0.6);
    auto* detail = dynamic_cast<KnowledgeDetailController*>(nav->topViewController());
    auto* web = detail ? ui::testing::findByClass<ui::WebView>(detail->view().get()) : nullptr;
    if (!web || !runFor(15, [&] { return !web->html().empty(); }))
        return failed("training-knowledge-law", "the law did not open");
    runFor(0.3);
    shot(window, dir, "training-knowledge-law");
    return 0;
}

// Live video: the cameras of remote monitoring's fifth page, then the first
// camera live through the demo's relay, its moving picture in the window.
int tourVideo(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto failed = failure(window, dir);
    auto* tabs = openGroup(nav, 1, 4);
    if (!tabs) return failed("video-01-camera-list", "no camera page in remote monitoring");
    auto* list = dynamic_cast<VideoListController*>(tabs->selectedViewController());
    if (!list || !runFor(15, [&] { return !list->header()->isRefreshing() && !list->shownRows().empty(); }))
        return failed("video-01-camera-list", "the cameras did not load");
    runFor(0.3);
    shot(window, dir, "video-01-camera-list");

    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* player = dynamic_cast<ZQPlayerView*>(nav->topViewController());
    auto live = [&] { return player->statusLabel()->text() == "监控状态：监控中"; };
    if (!player || !runFor(20, live)) return failed("video-02-live-player", "the camera did not connect");
    auto presents = [&] { return player->paintView() ? player->paintView()->eaglLayer().presentCount() : 0; };
    if (!runFor(10, [&] { return presents() >= 10; }))
        return failed("video-02-live-player", "no picture came from the camera");
    std::printf("tour: camera %s live, %llu pictures drawn\n", list->shownRows()[0].value("SN", "").c_str(),
                static_cast<unsigned long long>(presents()));
    shot(window, dir, "video-02-live-player");
    return 0;
}

// An inspection carried out: a task of the online list answered with a
// deadline and two photos and submitted; a task saved from the offline list
// shows as waiting in the online list; the submitted one in the history, opened.
int tourInspectionForm(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    auto* screen = openTaskScreen(nav);
    SuperiseTaskListView* online = screen ? screen->taskList(0) : nullptr;
    if (!online || !runFor(15, [&] { return !online->allRows().empty(); }))
        return fail("inspection-form", "the inspection tasks did not load");
    // The first task still to be checked.
    auto opened = [&](SuperiseTaskListView* list, const std::string& result) -> SuperiseDetailController* {
        const auto& rows = list->shownRows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].get("InspectionResults") == result) {
                t::selectRow(list->tableView(), {0, int(i)});
                runFor(0.6);
                return dynamic_cast<SuperiseDetailController*>(nav->topViewController());
            }
        return nullptr;
    };
    auto* form = opened(online, "待检查");
    if (!form) return fail("inspection-form", "no task opened the form");
    std::string taskId = form->dictionary().TaskId();
    t::tap(form->panels().front()->toggleButton());
    runFor(0.3);
    if (!form->rows().empty() && !form->rows()[0].empty()) form->rows()[0][0]->textField()->setText("压力表 指针偏低");
    form->checkCombox()->setComboBoxSelected(3, true);  // 责令限期改正
    form->handlingNote()->setText("限期七日内更换灭火器");
    runFor(0.3);
    shot(window, dir, "inspection-11-form");
    for (int i = 0; i < 2; ++i) {
        form->scrollView()->setContentOffset({0, 0});
        runFor(0.2);
        form->clickAction(form->view()->viewWithTag(SuperiseDetailController::Photo));
        runFor(0.4);
        t::tapActionSheetButton("本地上传");
        runFor(0.6);
        if (auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController())) picker->pick(i);
        runFor(0.8);
    }
    if (form->photos()->slots().size() != 2) return fail("inspection-12-form-photos", "the photos were not added");
    form->photos()->slots()[0]->desField()->setText("灭火器压力不足");
    form->photos()->slots()[1]->desField()->setText("疏散通道 \"堆物\"");
    auto* scroll = form->scrollView();
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    runFor(0.3);
    shot(window, dir, "inspection-12-form-photos");
    t::tap(form->commitButton());
    runFor(0.3);
    t::tapAlertButton("确定");
    if (!runFor(20, [&] { return nav->topViewController() != form; }))
        return fail("inspection-13-submitted", "the submission did not end");
    runFor(0.6);
    shot(window, dir, "inspection-13-submitted");

    // Saved on the device from the offline page, then shown waiting online.
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    screen->valueChanged(screen->segmentedControl());
    runFor(0.8);
    SuperiseTaskListView* offline = screen->taskList(1);
    auto* saving = offline ? opened(offline, "待检查") : nullptr;
    if (!saving) return fail("inspection-14-saved", "no offline task opened the form");
    saving->checkCombox()->setComboBoxSelected(1, true);
    saving->clickAction(saving->commitButton());
    runFor(0.3);
    t::tapAlertButton("确定");
    runFor(1.2, [&] { return nav->topViewController() != saving; });
    runFor(0.6);
    screen->segmentedControl()->setSelectedSegmentIndex(0);
    screen->valueChanged(screen->segmentedControl());
    runFor(15, [&] { return !online->allRows().empty() && !online->list()->header()->isRefreshing(); });
    runFor(0.5);
    shot(window, dir, "inspection-14-saved");

    // The history holds the submitted task; its details.
    screen->segmentedControl()->setSelectedSegmentIndex(2);
    screen->valueChanged(screen->segmentedControl());
    auto* history = dynamic_cast<SuperiseHistoryView*>(screen->pageView(2));
    if (!history || !runFor(15, [&] { return !history->rows().empty(); }))
        return fail("inspection-15-detail", "the history did not load");
    int row = 0;
    for (std::size_t i = 0; i < history->rows().size(); ++i)
        if (history->rows()[i].value("TaskId", "") == taskId) row = int(i);
    t::selectRow(history->tableView(), {0, row});
    runFor(0.6);
    auto* detail = dynamic_cast<DuxunDetailController*>(nav->topViewController());
    if (!detail || !runFor(15, [&] { return detail->scrollView() != nullptr; }))
        return fail("inspection-15-detail", "the details did not load");
    if (!detail->panels().empty()) t::tap(detail->panels().front()->toggleButton());
    runFor(2.5, [] { return t::toastText().empty(); });  // the save's toast goes first
    runFor(0.5);
    shot(window, dir, "inspection-15-detail");
    // The photos and the result.
    auto* details = detail->scrollView();
    double under = detail->sectionUnderChecklist()->frame().y();
    details->setContentOffset({0, std::min(under, std::max(0.0, details->contentSize().height - details->frame().height()))});
    runFor(0.3);
    shot(window, dir, "inspection-16-detail-result");
    return 0;
}

// Notifications: one sent to two roles and one to units picked in the unit
// picker, the sent list, the received list and a received notification with
// its attachment.
int tourNotifications(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    auto* tabs = openGroup(nav, 4, 1);
    if (!tabs) return fail("office-notify", "no notification tab");
    auto* screen = dynamic_cast<OnlineNotificationController*>(tabs->selectedViewController());
    OnlineNotificationView* form = screen ? screen->onlineView() : nullptr;
    if (!form || !runFor(15, [&] { return !form->header()->isRefreshing() && !form->allRoles().empty(); }))
        return fail("office-notify-compose", "the compose page did not load its roles");
    // A picture without the last toast over it.
    auto quietShot = [&](const std::string& name) {
        runFor(3.5, [] { return t::toastText().empty(); });
        shot(window, dir, name);
    };
    auto kind = [&](const std::string& item) {
        const auto& items = form->comboBox()->getDataArray();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == item) form->comboBox()->setComboBoxSelected(static_cast<unsigned>(i));
    };
    auto send = [&](const std::string& title, const std::string& text) {
        form->titleField()->setText(title);
        form->textView()->setText(text);
        runFor(3.5, [] { return t::toastText().empty(); });
        t::tap(t::findByText("提交", form));
        return runFor(20, [&] { return t::toastText() == "提交成功" || t::toastText() == "提交失败"; }) &&
               t::toastText() == "提交成功";
    };

    // To two roles.
    kind("主管部门人员");
    t::tap(form->linkLabel());
    runFor(0.4);
    auto* roles = form->rolePicker();
    if (!roles || !t::pickEntry(roles, 0) || !t::pickEntry(roles, 1) || !t::confirmPicker(roles))
        return fail("office-notify-compose", "the roles could not be picked");
    runFor(0.4);
    form->titleField()->setText("消防控制室值班人员培训安排");
    form->textView()->setText("培训定于12月15日上午9时在中心三楼会议室举行。");
    runFor(0.3);
    shot(window, dir, "office-notify-compose");
    if (!send(form->titleField()->text(), form->textView()->text()))
        return fail("office-notify-compose", "the notification to the roles was not sent");
    std::printf("tour: notification sent to %zu roles\n", form->allChoosedPeople().size());

    // To units picked by area.
    kind("自定义");
    t::tap(form->linkLabel());
    runFor(0.6);
    auto* chooser = dynamic_cast<NotificationChooseController*>(nav->topViewController());
    NotificationChooseView* units = chooser ? chooser->chooseView() : nullptr;
    if (!units || !runFor(15, [&] { return !units->header()->isRefreshing() && !units->rows().empty(); }))
        return fail("office-notify-picker", "the units did not load");
    if (!filterList(units, [&] { return !units->header()->isRefreshing(); }) || units->rows().empty())
        return fail("office-notify-picker", "the units could not be filtered");
    for (int row = 0; row < 3 && row < static_cast<int>(units->rows().size()); ++row)
        t::selectRow(units->tableView(), {0, row});
    runFor(0.4);
    quietShot("office-notify-picker");
    t::tap(chooser->backButton());
    runFor(0.8);
    if (!send("元旦前重点单位消防检查", "请做好迎检准备。"))
        return fail("office-notify-picker", "the notification to the units was not sent");
    std::printf("tour: notification sent to %zu units\n", form->allChoosedArray().size());

    // What the user sent and received.
    auto* seg = screen->segmentedControl();
    t::tap(seg, {seg->frame().width() * 0.5, seg->frame().height() / 2});
    runFor(0.4);
    auto* sent = screen->noticedView();
    if (!sent || !runFor(15, [&] { return !sent->header()->isRefreshing() && !sent->rows().empty(); }))
        return fail("office-notify-sent", "the sent notifications did not load");
    runFor(0.5);
    quietShot("office-notify-sent");
    t::tap(seg, {seg->frame().width() * 5 / 6, seg->frame().height() / 2});
    runFor(0.4);
    auto* received = screen->receiveView();
    if (!received || !runFor(15, [&] { return !received->header()->isRefreshing() && !received->rows().empty(); }))
        return fail("office-notify-received", "the received notifications did not load");
    runFor(0.5);
    quietShot("office-notify-received");
    int withAttachment = -1;
    for (std::size_t i = 0; i < received->rows().size() && withAttachment < 0; ++i) {
        const auto& url = received->rows()[i]["attachurl"];
        if (url.is_string() && !url.get<std::string>().empty()) withAttachment = static_cast<int>(i);
    }
    if (withAttachment < 0) return fail("office-notify-received", "no notification has an attachment");
    t::selectRow(received->tableView(), {0, withAttachment});
    runFor(0.8);
    auto* detail = dynamic_cast<NotificationDetailController*>(nav->topViewController());
    if (!detail) return fail("office-notify-detail", "the notification did not open");
    quietShot("office-notify-detail");
    t::tap(detail->linkLabel());
    runFor(0.3);
    std::printf("tour: attachment handed to the system: %s\n",
                ui::Application::shared().openedURLs().empty() ? "none"
                                                               : ui::Application::shared().openedURLs().back().c_str());
    t::tap(detail->backButton());
    runFor(0.8);
    std::printf("tour: notification %s reads %s\n", received->rows()[withAttachment].value("id", "").c_str(),
                received->rows()[withAttachment].value("readstate", "").c_str());
    return 0;
}

// Complaints and attendance: a complaint filed with a photo and found among
// the user's complaints, one in progress (its visits) and an accepted one
// (its result) opened; then from the menu's 考勤 button the running clock
// with the device's position, a check-in with a photo sent and found among
// the check-ins, one opened.
int tourComplaintsAttendance(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    auto menuButton = [&](int tag) -> ui::View* {
        if (auto* menu = mainMenu(nav))
            for (const auto& b : menu->buttons())
                if (b->tag() == tag && !b->isHidden()) return b.get();
        return nullptr;
    };
    auto press = [&](const std::string& title, ui::View* in) {
        ui::View* b = t::findByText(title, in);
        if (!b) return false;
        for (ui::View* v = b->superview(); v; v = v->superview())
            if (auto* scroll = dynamic_cast<ui::ScrollView*>(v)) {
                scroll->scrollRectToVisible(b->convertRectToView(b->bounds(), scroll), false);
                runFor(0.1);
                break;
            }
        return t::tap(b);
    };
    auto pickPhoto = [&](ui::View* in, PhotoArea* area, const std::string& description) {
        press("拍照", in);
        runFor(0.4);
        t::tapActionSheetButton("本地上传");
        runFor(0.6);
        if (auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController())) picker->pick(1);
        runFor(0.8);
        if (area->slots().empty()) return false;
        area->slots().back()->desField()->setText(description);
        return true;
    };
    auto sent = [&] {
        return runFor(20, [&] { return t::toastText() == "提交成功" || t::toastText() == "提交失败"; }) &&
               t::toastText() == "提交成功";
    };
    auto scrollToEnd = [](ui::ScrollView* scroll) {
        scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
        runFor(0.3);
    };

    // 我的工作 → 在线投诉.
    auto* tabs = openGroup(nav, 4, 2);
    if (!tabs) return fail("office-complaint-form", "no complaint tab");
    auto* complaints = dynamic_cast<OnlineComplaintController*>(tabs->selectedViewController());
    OnlineComplaintView* form = complaints ? complaints->onlineView() : nullptr;
    if (!form) return fail("office-complaint-form", "the complaint form did not open");
    std::string title = "楼道消防栓被遮挡";
    form->titleField()->setText(title);
    form->objectField()->setText("锦城广场物业");
    form->probField()->setText("二层消防栓前摆放展架");
    form->remarkField()->setText("请尽快处理");
    t::tap(form->setTimeLabel());
    runFor(0.3);
    t::tap(form->datePickerView()->setButton());
    runFor(0.3);
    if (!pickPhoto(form, form->photoArea(), "消防栓")) return fail("office-complaint-form", "no photo was picked");
    form->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "office-complaint-form");
    press("提交", form);
    runFor(0.3);
    t::tapAlertButton("确定");
    if (!sent()) return fail("office-complaint-form", "the complaint was not sent");
    std::printf("tour: complaint sent with its photo\n");

    // 投诉记录: the complaint sent leads the list.
    auto* seg = complaints->segmentedControl();
    t::tap(seg, {seg->frame().width() * 0.75, seg->frame().height() / 2});
    runFor(0.3);
    ComplaintRecordView* list = complaints->recordView();
    if (!list || !runFor(15, [&] { return !list->allRows().empty(); }))
        return fail("office-complaint-records", "the complaints did not load");
    if (list->shownRows()[0].value("Title", "") != title)
        return fail("office-complaint-records", "the complaint sent is not in the list");
    runFor(0.3);
    shot(window, dir, "office-complaint-records");
    for (const char* state : {"受理中", "已受理"}) {
        int row = -1;
        for (std::size_t i = 0; i < list->shownRows().size() && row < 0; ++i)
            if (list->shownRows()[i].value("Complaintsstatus", "") == state) row = int(i);
        std::string name = std::string(state) == "受理中" ? "office-complaint-visits" : "office-complaint-accepted";
        if (row < 0) return fail(name, "no complaint in that state");
        t::selectRow(list->tableView(), {0, row});
        runFor(0.6);
        auto* detail = dynamic_cast<MyWorkDetailController*>(nav->topViewController());
        if (!detail || !detail->complaintView()) return fail(name, "the complaint did not open");
        runFor(1.5);  // the photos
        scrollToEnd(detail->complaintView()->scrollView());
        shot(window, dir, name);
        nav->popViewController(false);
        runFor(0.4);
    }
    if (!backToMenu(nav)) return fail("office-attendance-form", "could not get back to the main menu");

    // 考勤: the clock runs with the position the location service stored.
    ui::View* attendanceButton = menuButton(MainController::TagAttendance);
    if (!attendanceButton) return fail("office-attendance-form", "no attendance button on the menu");
    t::tap(attendanceButton);
    runFor(0.8);
    auto* attendance = dynamic_cast<AttendanceController*>(nav->topViewController());
    AttendanceView* checkIn = attendance ? attendance->attendance() : nullptr;
    if (!checkIn) return fail("office-attendance-form", "the attendance screen did not open");
    std::string opened = checkIn->timeLabel()->text();
    std::string description = "滨江大厦消防控制室值班签到";
    checkIn->textView()->setText(description);
    if (!pickPhoto(checkIn, checkIn->photoArea(), "控制室")) return fail("office-attendance-form", "no photo was picked");
    checkIn->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "office-attendance-form");
    std::printf("tour: check-in at %s, %s\n", checkIn->longitudeLabel()->text().c_str(),
                checkIn->latitudeLabel()->text().c_str());
    press("提交", checkIn);
    if (!sent()) return fail("office-attendance-form", "the check-in was not sent");

    seg = attendance->segmentedControl();
    t::tap(seg, {seg->frame().width() * 0.75, seg->frame().height() / 2});
    runFor(0.3);
    AttendanceRecord* records = attendance->attendanceR();
    if (!records || !runFor(15, [&] { return !records->header()->isRefreshing() && !records->allRows().empty(); }))
        return fail("office-attendance-records", "the check-ins did not load");
    if (records->shownRows()[0].value("Description", "") != description)
        return fail("office-attendance-records", "the check-in sent is not in the list");
    runFor(0.3);
    shot(window, dir, "office-attendance-records");
    // The clock has ticked meanwhile (its first tick comes 5 s after opening).
    if (!runFor(8, [&] { return checkIn->timeLabel()->text() != opened; }))
        return fail("office-attendance-records", "the check-in clock does not run");
    int withPhotos = -1;
    for (std::size_t i = 0; i < records->shownRows().size() && withPhotos < 0; ++i)
        if (!records->shownRows()[i].value("PicUrl", "").empty()) withPhotos = int(i);
    if (withPhotos < 0) return fail("office-attendance-detail", "no check-in with photos");
    t::selectRow(records->tableView(), {0, withPhotos});
    runFor(0.6);
    if (!dynamic_cast<AttendanceDetailController*>(nav->topViewController()))
        return fail("office-attendance-detail", "the check-in did not open");
    runFor(1.5);  // the photos
    shot(window, dir, "office-attendance-detail");
    return 0;
}

// Training: the courseware list searched, one courseware opened and
// downloaded; under the exams a section opened, a chapter tested, handed in,
// its score and its wrong answers.
int tourTraining(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto failed = failure(window, dir);
    auto* tabs = openGroup(nav, 8, 1);
    runFor(0.2);
    auto* train = tabs ? dynamic_cast<TrainController*>(tabs->selectedViewController()) : nullptr;
    TrainCouswareView* list = train ? train->coursewareView() : nullptr;
    auto idle = [&] { return list && !list->header()->isRefreshing() && !list->footer()->isRefreshing(); };
    if (!list || !runFor(15, [&] { return idle() && !list->rows().empty(); }))
        return failed("training-course-list", "the courseware did not load");
    runFor(0.5);
    shot(window, dir, "training-course-list");

    list->keyWords()->setText("消防");
    list->textFieldShouldReturn(list->keyWords());
    runFor(0.3);
    std::printf("tour: %zu of %zu courseware hold 消防\n", list->shownRows().size(), list->rows().size());
    shot(window, dir, "training-course-search");
    if (list->shownRows().empty()) return failed("training-course-search", "no courseware holds the keyword");

    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* detailScreen = dynamic_cast<KnowledgeDetailController*>(nav->topViewController());
    auto* detail = detailScreen ? dynamic_cast<TrainCourwareDetailView*>(detailScreen->view().get()) : nullptr;
    if (!detail || !runFor(15, [&] { return !detail->webView()->html().empty(); }))
        return failed("training-course-detail", "the courseware did not open");
    runFor(0.3);
    shot(window, dir, "training-course-detail");
    ui::testing::tap(detail->downloadButton());
    runFor(0.3);
    ui::testing::tapAlertButton("确定");
    if (!runFor(15, [] { return ui::testing::visibleAlert() != nullptr; }))
        return failed("training-course-downloaded", "the courseware was not downloaded");
    runFor(0.3);
    shot(window, dir, "training-course-downloaded");
    ui::testing::tapAlertButton("确定");
    std::printf("tour: courseware saved to %s\n", detail->savedPath().c_str());
    nav->popViewController(false);
    runFor(0.3);

    train->segmentedControl()->setSelectedSegmentIndex(1);
    train->valueChanged(train->segmentedControl());
    TrainExamView* exams = train->examView();
    if (!exams || !runFor(15, [&] { return !exams->header()->isRefreshing() && !exams->headViewArray().empty(); }))
        return failed("training-exam-directory", "the exam directory did not load");
    ui::testing::tap(exams->headViewArray()[0].get());
    runFor(0.5);
    shot(window, dir, "training-exam-directory");

    ui::testing::selectRow(exams->tableView(), {0, 0});
    runFor(0.4);
    ui::testing::tapActionSheetButton("开始测试");
    runFor(0.6);
    auto* test = dynamic_cast<TrainExamTestController*>(nav->topViewController());
    if (!test || !runFor(15, [&] { return test->currentIndex() == 1 && !test->mAllDict().empty(); }))
        return failed("training-exam-test", "the test did not start");
    // The first question answered right, the second wrong.
    for (int question = 0; question < 2; ++question) {
        int right = ExamQuestions::rightOption(test->mAllDict()[std::to_string(test->currentIndex())]);
        unsigned option = question == 0 ? static_cast<unsigned>(std::max(right, 0)) : (right == 0 ? 1u : 0u);
        ui::testing::tap(test->radioGroup()->getCheckedRadioButton(option));
        runFor(0.3);
        if (question == 0) ui::testing::tap(test->barButton(TrainExamTestController::Next));
        runFor(0.3);
    }
    shot(window, dir, "training-exam-test");
    ui::testing::tap(test->barButton(TrainExamTestController::HandIn));
    runFor(0.3);
    ui::testing::tapAlertButton("确定");
    runFor(0.8);
    auto* score = dynamic_cast<TrainExamScoreController*>(nav->topViewController());
    if (!score) return failed("training-exam-score", "the test was not scored");
    shot(window, dir, "training-exam-score");
    std::printf("tour: the test scored %s\n", ui::testing::textOf(score->scoreLabel()).c_str());

    ui::testing::tap(score->button(TrainExamScoreController::WrongOnly));
    runFor(0.8);
    auto* wrong = dynamic_cast<TrainExamScanController*>(nav->topViewController());
    if (!wrong || !wrong->isJustScanError()) return failed("training-exam-wrong", "the wrong answers did not show");
    shot(window, dir, "training-exam-wrong");
    return 0;
}

// Service jobs: the open jobs of "我的任务" → 智能服务, one opened with its
// picture and the route to its site, then executed: a time record, a
// consumable and a photo sent with the job report.
int tourServiceJobs(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    auto* tabs = openGroup(nav, 0, 1);
    auto* entry = tabs ? dynamic_cast<FunctionsServiceController*>(tabs->selectedViewController()) : nullptr;
    ServiceJobList* jobs = entry ? entry->shownList() : nullptr;
    if (!jobs || !runFor(15, [jobs] { return !jobs->tableView()->tableFooterView() || jobs->tableView()->ccState() != CCTableView::Loading; }) ||
        jobs->mAllArray().empty())
        return fail("service-01-jobs", "the service jobs did not load");
    runFor(0.3);
    shot(window, dir, "service-01-jobs");
    std::printf("tour: %zu service jobs\n", jobs->mAllArray().size());

    t::selectRow(jobs->tableView(), {0, 0});
    runFor(0.6);
    auto* info = dynamic_cast<OnlineInfoViewController*>(nav->topViewController());
    if (!info || !info->imagePickerView()) return fail("service-02-detail", "the job did not open with its picture");
    runFor(15, [info] { return !info->pictureLoading(); });
    runFor(0.3);
    auto* scroll = info->scrollView();
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    runFor(0.3);
    if (!info->imagePickerView()->imageView()->image()) return fail("service-02-detail", "the job's picture did not come");
    shot(window, dir, "service-02-detail");
    scroll->setContentOffset({0, 0});
    runFor(0.2);
    t::tap(info->locateButton());
    runFor(2.0);
    if (!dynamic_cast<RouteSearchViewController*>(nav->topViewController()))
        return fail("service-03-route", "the route did not open");
    shot(window, dir, "service-03-route");
    nav->popViewController(false);
    runFor(0.4);

    ui::View* enter = info->enterButton();
    scroll->scrollRectToVisible(enter->convertRectToView(enter->bounds(), scroll), false);
    runFor(0.2);
    t::tap(enter);
    runFor(0.6);
    auto* job = dynamic_cast<DoFunctionsServiceViewController*>(nav->topViewController());
    if (!job) return fail("service-04-execution", "the execution did not open");
    auto press = [&](const std::string& title) {
        ui::View* b = t::findByText(title, job->view().get());
        if (!b) return false;
        job->scrollView()->scrollRectToVisible(b->convertRectToView(b->bounds(), job->scrollView()), false);
        runFor(0.1);
        return t::tap(b);
    };
    // A period worked on site: the end time through the date sheet.
    t::tap(t::findByTag(DoFunctionsServiceViewController::OnSite, job->view().get()));
    t::tap(job->endTimeButton());
    runFor(0.3);
    if (auto* sheet = job->dataPicker()) {
        sheet->datePicker()->pickDate(sheet->datePicker()->date() + std::chrono::minutes(95));
        t::tap(sheet->setButton());
    }
    job->inputView()->setText("更换主机电源板并测试备电");
    press("保存记录");
    runFor(0.3);
    press("添加耗材");
    runFor(0.8);
    if (auto* add = job->entryView()) {
        const char* texts[] = {"电源板", "PW-24", "块", "1"};
        for (std::size_t i = 0; i < add->inputViewArray().size(); ++i) add->inputViewArray()[i]->setText(texts[i]);
        t::tap(t::findByText("确定", add));
    }
    runFor(0.3);
    press("作业拍照");
    runFor(0.4);
    t::tapActionSheetButton("从手机相册获取");
    runFor(0.6);
    if (auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController())) picker->pick(0);
    runFor(0.8);
    if (job->addJobRecordArray().empty() || job->mAllArray().empty() || job->picView()->slots().empty())
        return fail("service-04-execution", "the record, consumable or photo was not added");
    job->picView()->slots().front()->desField()->setText("更换后的电源板");
    job->input2View()->setText("已修复，备电正常");
    job->scrollView()->setContentOffset({0, job->picView()->frame().y() - 5});
    runFor(0.3);
    shot(window, dir, "service-04-execution");
    press("确定");
    if (!runFor(20, [] { return t::toastText() == "提交数据成功" || t::toastText() == "数据提交失败" ||
                              t::toastText() == "提交数据失败"; }) ||
        t::toastText() != "提交数据成功")
        return fail("service-04-execution", "the job report was not sent");
    std::printf("tour: job report sent with its photo\n");
    return 0;
}

// Statistics: supervision tasks of a county, two inspectors and a month paged
// through and one opened; the centre role's variant; a monthly work
// statistic of the two inspectors as a list and a bar chart.
int tourStatistics(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    auto* tabs = openGroup(nav, 5, 3);
    if (!tabs) return fail("statistics-01-supervision", "no statistics tabs");
    auto* screen = dynamic_cast<SuperviseController*>(tabs->selectedViewController());
    if (!screen) return fail("statistics-01-supervision", "the fourth page is no statistics screen");
    auto choose = [&](int segment) {
        screen->segmentedControl()->setSelectedSegmentIndex(segment);
        screen->valueChanged(screen->segmentedControl());
        runFor(0.3);
    };
    auto idle = [](DuchaStatisticsView* l) {
        return [l] { return !l->pages().header()->isRefreshing() && !l->pages().footer()->isRefreshing(); };
    };
    choose(1);
    DuchaStatisticsView* list = screen->duchaView();
    if (!list || !runFor(15, [&] { return list->isObtainQuerySuccess() && idle(list)(); }) || list->rows().empty())
        return fail("statistics-01-supervision", "the supervision tasks did not load");
    t::tap(list->toggleView()->toggleButton());
    runFor(0.4);
    list->countieBox()->setComboBoxSelected(1, true);  // the first county
    t::tap(list->peopleLink());
    runFor(0.4);
    auto* picker = list->picker();
    if (!picker || picker->entries().size() < 3) return fail("statistics-01-supervision", "no inspectors to pick");
    t::pickEntry(picker, 0);
    t::pickEntry(picker, 2);  // the namesake
    runFor(0.3);
    shot(window, dir, "statistics-02-picker");
    t::confirmPicker(picker);
    runFor(0.4);
    t::tap(list->startDate());
    runFor(0.2);
    list->dateSheet()->datePicker()->setDate(os::DateFormat::now() - std::chrono::hours(24 * 60));
    t::tap(list->dateSheet()->setButton());
    runFor(0.2);
    t::tap(t::findByText("查询", list));
    runFor(15, idle(list));
    runFor(0.4);
    shot(window, dir, "statistics-01-supervision");
    std::printf("tour: %s, %s\n", list->counterLabel(0)->text().c_str(), list->peopleLink()->getLinkText().c_str());
    t::tap(list->toggleView()->toggleButton());  // folded: the list has the room
    runFor(0.4);
    t::pullFooter(list->tableView());
    runFor(15, idle(list));
    std::printf("tour: %zu supervision tasks after page %lld\n", list->rows().size(),
                static_cast<long long>(list->pageNo()));
    if (list->rows().empty()) return fail("statistics-03-detail", "no supervision task listed");
    t::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* detail = dynamic_cast<DuxunDetailController*>(nav->topViewController());
    if (!detail || !runFor(15, [&] { return detail->scrollView() != nullptr; }))
        return fail("statistics-03-detail", "the task's details did not load");
    runFor(0.4);
    shot(window, dir, "statistics-03-detail");
    nav->popViewController(false);
    runFor(0.4);

    // The centre role chooses a centre instead of grid and inspectors.
    if (auto user = StaticModel::getUserModel()) {
        std::string role = user->UserTypeNum();
        user->setUserTypeNum(DuchaStatisticsView::kCentreRole);
        auto centre = std::make_shared<SuperviseController>();
        nav->pushViewController(centre, false);
        runFor(0.4);
        centre->segmentedControl()->setSelectedSegmentIndex(1);
        centre->valueChanged(centre->segmentedControl());
        DuchaStatisticsView* centreList = centre->duchaView();
        bool loaded = centreList && runFor(15, [&] { return centreList->isObtainQuerySuccess() && idle(centreList)(); });
        if (loaded) {
            t::tap(centreList->toggleView()->toggleButton());
            runFor(0.4);
            shot(window, dir, "statistics-04-centre");
        }
        user->setUserTypeNum(role);
        nav->popViewController(false);
        runFor(0.4);
        if (!loaded || !centreList->isCentreVariant()) return fail("statistics-04-centre", "no centre variant");
    }

    // A monthly work statistic of the two inspectors.
    choose(0);
    ZuoyeStatisticsView* work = screen->zuoyeView();
    if (!work || !runFor(15, [&] { return !work->header()->isRefreshing(); }))
        return fail("statistics-05-work", "the work statistics options did not load");
    work->typeBox()->setComboBoxSelected(1, true);
    t::tap(work->peopleLink());
    runFor(0.4);
    if (!work->picker()) return fail("statistics-05-work", "no inspector picker");
    t::pickEntry(work->picker(), 0);
    t::pickEntry(work->picker(), 1);
    t::confirmPicker(work->picker());
    runFor(0.4);
    shot(window, dir, "statistics-05-work");
    t::tap(work->statisticsButton());
    if (!runFor(15, [&] { return dynamic_cast<SuperviseDetailController*>(nav->topViewController()) != nullptr; }))
        return fail("statistics-06-result", "the work statistic showed no result");
    runFor(0.6);
    auto* result = dynamic_cast<SuperviseDetailController*>(nav->topViewController());
    shot(window, dir, "statistics-06-result");
    result->segmentedControl()->setSelectedSegmentIndex(1);
    result->valueChanged(result->segmentedControl());
    runFor(0.4);
    shot(window, dir, "statistics-07-bar-chart");
    std::printf("tour: a monthly work statistic of %zu rows\n", result->allArray().size());
    return 0;
}

// The main road: the login, then each area of the app from the main menu and
// back to it. A later area adds its function to the list.
int tour(AppDelegate& app, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ui::Window& window = *app.window();
    auto* nav = dynamic_cast<ui::NavigationController*>(window.rootViewController().get());
    if (int rc = tourLogin(window, nav, dir)) return rc;
    using Area = int (*)(ui::Window&, ui::NavigationController*, const std::string&);
    for (Area area : {tourMonitoring, tourApplications, tourUnits, tourOffice, tourComplaintsAttendance,
                      tourNewsKnowledge, tourTraining, tourVideo, tourSupervision, tourInspectionForm,
                      tourNotifications, tourMaintenance, tourServiceJobs, tourStatistics}) {
        if (int rc = area(window, nav, dir)) return rc;
        if (!backToMenu(nav)) {
            std::fprintf(stderr, "tour: could not get back to the main menu\n");
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tourDir, server;
    if (const char* env = std::getenv("ZQ_ADDRESS_SERVICE"); env && *env) server = env;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--tour" && i + 1 < argc)
            tourDir = argv[++i];
        else if (arg == "--server" && i + 1 < argc)
            server = argv[++i];
        else
            return usage(argv[0]);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!server.empty()) StaticModel::setAddressServiceHost(hostPortOf(server));

    const bool windowed = tourDir.empty() && ui::WindowHost::displayAvailable();
    std::string tourHome;
    if (const char* env = std::getenv("ZQ_APP_HOME"); !windowed && !(env && *env)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "fireapp-tour-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            tourHome = pattern;
            ::setenv("ZQ_APP_HOME", tourHome.c_str(), 1);
        }
    }

    auto app = AppDelegate::create();
    app->didFinishLaunchingWithOptions(nullptr);

    int rc = 0;
    if (windowed) {
        ui::WindowHost host(*app->window());
        if (host.open("fireapp")) {
            os::AudioPlayer::setAudible(true);  // the alarm sounds are heard where a sound device exists
            host.run();
        } else {
            std::fprintf(stderr, "fireapp: cannot open a window; touring into ./tour instead\n");
            rc = tour(*app, "tour");
        }
    } else {
        rc = tour(*app, tourDir.empty() ? "tour" : tourDir);
    }
    AppDelegate::destroy();
    if (!tourHome.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(tourHome, ignored);
    }
    return rc;
}
