// fireapp: the phone app on the desktop.
//   fireapp [--server HOST:PORT] [--tour DIR]
// --server (or $ZQ_ADDRESS_SERVICE) names the address service of the login:
// its HOST:PORT (or its URL) replaces the host and port of the "url_ServerIP"
// template, since the demo server's port is chosen by the system. With a display the app
// opens in a window; with --tour DIR, or without a display, it walks the main
// road and writes a PNG of each screen to DIR.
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
#include "office/PhotoArea.h"
#include "office/RecordDetailController.h"
#include "office/ServiceApplyController.h"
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
#include "shell/MainController.h"
#include "training/AnnouncementController.h"
#include "training/AnnouncementDetailController.h"
#include "training/FireNewsController.h"
#include "training/KnowledgeController.h"
#include "training/KnowledgeDetailController.h"
#include "training/KnowledgeListView.h"
#include "training/NewsListView.h"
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
#include "ui/WebView.h"
#include "ui/CAEAGLLayer.h"
#include "video/PaintingView.h"
#include "video/VideoListController.h"
#include "video/ZQPlayerView.h"
#include "Model/UserModel.h"
#include "os/AudioPlayer.h"
#include "os/RunLoop.h"
#include "os/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/LoginController.h"
#include "ui/Button.h"
#include "ui/ImagePickerController.h"
#include "ui/NavigationController.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Responder.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"
#include "ui/testing/Driver.h"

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
    auto* menu = dynamic_cast<MainController*>(nav->topViewController());
    ui::View* button = nullptr;
    if (menu)
        for (const auto& b : menu->buttons())
            if (b->tag() == 1) button = b.get();
    if (!button) {
        std::fprintf(stderr, "tour: no remote-monitoring button on the menu\n");
        return 1;
    }
    ui::testing::tap(button);
    runFor(0.6);
    auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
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
    auto menuButton = [&](int tag) -> ui::View* {
        if (auto* menu = mainMenu(nav))
            for (const auto& b : menu->buttons())
                if (b->tag() == tag) return b.get();
        return nullptr;
    };
    auto* area = menuButton(2);
    if (!area) return fail("no area button on the menu");
    ui::testing::tap(area);
    runFor(0.6);
    auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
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
    auto* certify = menuButton(9);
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

// Service applications: an application filled from a scanned tag with a
// photo and sent; the list of applications; the one waiting for the user's
// verdict opened and evaluated.
int tourOffice(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto* menu = dynamic_cast<MainController*>(nav->topViewController());
    ui::View* button = nullptr;
    if (menu)
        for (const auto& b : menu->buttons())
            if (b->tag() == 4) button = b.get();
    if (!button) {
        std::fprintf(stderr, "tour: no my-work button on the menu\n");
        return 1;
    }
    t::tap(button);
    runFor(0.6);
    auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
    auto* apply = tabs ? dynamic_cast<ServiceApplyController*>(tabs->selectedViewController()) : nullptr;
    OnlineApplyView* form = apply ? apply->applyView() : nullptr;
    if (!form || !runFor(15, [&] { return !form->header()->isRefreshing() && !form->allTypeArray().empty(); })) {
        std::fprintf(stderr, "tour: the application form did not load (%s)\n", t::toastText().c_str());
        return 1;
    }
    auto fail = [&](const std::string& name, const char* what) {
        shot(window, dir, name + "-failed");
        std::fprintf(stderr, "tour: %s (%s)\n", what, t::toastText().c_str());
        return 1;
    };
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
ui::View* menuButton(ui::NavigationController* nav, int tag) {
    auto* menu = dynamic_cast<MainController*>(nav->topViewController());
    if (menu)
        for (const auto& b : menu->buttons())
            if (b->tag() == tag) return b.get();
    return nullptr;
}

// News and knowledge: fire news paged through and an article opened, centre
// news and the announcements; then under training the laws of one category
// through the drop-down, and one law opened.
int tourNewsKnowledge(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto failed = [&](const std::string& name, const char* what) {
        shot(window, dir, name + "-failed");
        std::fprintf(stderr, "tour: %s (%s)\n", what, ui::testing::toastText().c_str());
        return 1;
    };
    auto idle = [](InfoListView* list) {
        return list && !list->header()->isRefreshing() && !list->footer()->isRefreshing();
    };
    auto chooseSegment = [](SegmentContainerController* screen, int index) {
        screen->segmentedControl()->setSelectedSegmentIndex(index);
        screen->valueChanged(screen->segmentedControl());
    };
    ui::View* button = menuButton(nav, 6);
    if (!button) return failed("training-news-list", "no news button on the menu");
    ui::testing::tap(button);
    runFor(0.6);
    auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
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
    button = menuButton(nav, 8);
    if (!button) return failed("training-knowledge-laws", "no training button on the menu");
    ui::testing::tap(button);
    runFor(0.6);
    tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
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
    auto failed = [&](const std::string& name, const char* what) {
        shot(window, dir, name + "-failed");
        std::fprintf(stderr, "tour: %s (%s)\n", what, ui::testing::toastText().c_str());
        return 1;
    };
    ui::View* button = menuButton(nav, 1);
    if (!button) return failed("video-01-camera-list", "no remote-monitoring button on the menu");
    ui::testing::tap(button);
    runFor(0.6);
    auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
    ui::View* tab = tabs && tabs->tabStrip() ? tabs->tabStrip()->viewWithTag(4) : nullptr;
    if (!tab) return failed("video-01-camera-list", "no camera page in remote monitoring");
    ui::testing::tap(tab);
    runFor(0.8);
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

// Training: the courseware list searched, one courseware opened and
// downloaded; under the exams a section opened, a chapter tested, handed in,
// its score and its wrong answers.
int tourTraining(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto failed = [&](const std::string& name, const char* what) {
        shot(window, dir, name + "-failed");
        std::fprintf(stderr, "tour: %s (%s)\n", what, ui::testing::toastText().c_str());
        return 1;
    };
    ui::View* button = menuButton(nav, 8);
    if (!button) return failed("training-course-list", "no training button on the menu");
    ui::testing::tap(button);
    runFor(0.6);
    auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
    ui::Button* second = nullptr;
    if (tabs)
        for (const auto& v : tabs->tabStrip()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(v.get()); b && b->tag() == 1) second = b;
    if (second) ui::testing::tap(second);
    runFor(1.0);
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

// The main road: the login, then each area of the app from the main menu and
// back to it. A later area adds its function to the list.
int tour(AppDelegate& app, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ui::Window& window = *app.window();
    auto* nav = dynamic_cast<ui::NavigationController*>(window.rootViewController().get());
    if (int rc = tourLogin(window, nav, dir)) return rc;
    using Area = int (*)(ui::Window&, ui::NavigationController*, const std::string&);
    for (Area area : {tourMonitoring, tourUnits, tourOffice, tourNewsKnowledge, tourVideo, tourTraining}) {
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

    auto app = AppDelegate::create();
    app->didFinishLaunchingWithOptions(nullptr);

    int rc = 0;
    if (tourDir.empty() && ui::WindowHost::displayAvailable()) {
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
    return rc;
}
