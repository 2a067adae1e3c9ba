// The demo tour. Networked units: unit records, certification and unit applications.
#include "tour/TourAreas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCLabel.h"
#include "controls/CommonScanPicController.h"
#include "controls/CommonZBarController.h"
#include "controls/TextField.h"
#include "kit/CCTabBarController.h"
#include "tour/TourSteps.h"
#include "ui/Button.h"
#include "ui/ImagePickerController.h"
#include "ui/NavigationController.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/SegmentedControl.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "units/ApplicationAddView.h"
#include "units/ApplicationRecordDetailView.h"
#include "units/ApplicationRecordView.h"
#include "units/BuildingDetailController.h"
#include "units/BuildingGatewayView.h"
#include "units/BuildingPlanPicView.h"
#include "units/ComponentListController.h"
#include "units/ModifyApplicationController.h"
#include "units/NetworkBasicInfoView.h"
#include "units/NetworkBuildingView.h"
#include "units/NetworkEquipmentView.h"
#include "units/BuildingBasicInfoView.h"
#include "units/NetworkPlanController.h"
#include "units/NetworkUnitController.h"
#include "units/NetworkUnitDetailController.h"
#include "units/NetworkUnitListView.h"
#include "units/NetworkWorkerController.h"
#include "units/PlanPicDetailController.h"
#include "units/ScanCertificationController.h"

namespace tour {

// Networked units: the units of a county and of a scanned tag, one unit's
// record with its tabs, a building's gateways and floor plan with its
// components, the practitioners and a plan; then a product certified by its tag.
int units(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    // The object lives until the function returns, by whichever path, so it covers both scans: the
    // unit's tag and the product's.
    CameraOff cameraOff;  // the walk hands the tags to the scanner itself

    // Every failure in this walk shares one shot name, so the step is told by the message on
    // stderr, with the toast on screen beside it. The result is the exit value of the walk.
    auto fail = [&](const char* what) {
        shot(window, dir, std::string("units-failed"));
        std::fprintf(stderr, "tour: %s (%s)\n", what, ui::testing::toastText().c_str());
        return 1;
    };
    auto* tabs = openGroup(nav, 2);
    auto* units = tabs ? dynamic_cast<NetworkUnitController*>(tabs->selectedViewController()) : nullptr;
    NetworkUnitListView* list = units ? units->list() : nullptr;
    // The list is captured by reference and a null one is never idle. filterList gets this same
    // test, so it can wait for the reloads it causes.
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
    // The list's own handler is called with the scanner and the text, as if the camera had read
    // the tag. The wait asks for exactly one row, so a county list of several units still on show
    // does not satisfy it.
    list->zbarController(scanner, "ZQ-UNIT-0001");
    if (!runFor(15, [&] { return idle() && list->rows().size() == 1; })) return fail("the scanned unit did not come");
    runFor(0.3);
    shot(window, dir, "units-03-unit-list-scanned");

    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* record = dynamic_cast<NetworkUnitDetailController*>(nav->topViewController());
    // basic is null when record is, so the one check below covers both. The record stays null
    // until its data arrives, which is what the wait looks for.
    auto* basic = record ? dynamic_cast<NetworkBasicInfoView*>(record->pageView(0)) : nullptr;
    if (!basic || !runFor(15, [&] { return !basic->mDict().is_null(); })) return fail("the unit record did not load");
    runFor(0.3);
    shot(window, dir, "units-04-unit-record");
    // Sets the index, calls the handler with the control and gives the page a moment to appear. It
    // uses record unchecked, which holds because the check above has already returned if there is
    // none.
    auto tab = [&](int index) {
        record->segmentedControl()->setSelectedSegmentIndex(index);
        record->valueChanged(record->segmentedControl());
        runFor(0.3);
    };
    tab(NetworkUnitDetailController::Equipment);
    auto* facilities = dynamic_cast<NetworkEquipmentView*>(record->pageView(NetworkUnitDetailController::Equipment));
    // Rows alone could be seen while the header is still refreshing, so both are awaited before
    // the shot.
    if (!facilities || !runFor(15, [&] { return !facilities->rows().empty() && !facilities->header()->isRefreshing(); }))
        return fail("the facilities did not load");
    runFor(0.3);
    shot(window, dir, "units-05-facilities");
    tab(NetworkUnitDetailController::Firesite);
    // The key sites get a fixed time and no check, so a unit without any does not stop the walk.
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
    // The elevation is visited if the first page is of this class. When the page has no view with
    // the tag, nothing is tapped and the check on the picture screen below ends the walk.
    if (auto* basicInfo = dynamic_cast<BuildingBasicInfoView*>(building->pageView(0))) {
        if (auto* elevation = basicInfo->viewWithTag(BuildingBasicInfoView::Elevation)) ui::testing::tap(elevation);
        runFor(2.0);  // the push and the picture
        if (!dynamic_cast<CommonScanPicController*>(nav->topViewController())) return fail("the elevation did not open");
        shot(window, dir, "units-07-building-elevation");
        // Back to the building, whose segments are switched next.
        nav->popViewController(false);
        runFor(0.3);
    }
    // Does for the building what tab does for the unit record. Both screens are on the stack at
    // once, so each needs its own switch.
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
    // The wait above made sure of a first row. The gateway screen is shot without a check of its
    // class, then popped to bring the building's tabs back.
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
    // The action is called directly with no sender, in place of a tap on its button. The component
    // list is expected on top of the stack afterwards.
    plan->clickAction2(nullptr);
    runFor(0.6);
    auto* components = dynamic_cast<ComponentListController*>(nav->topViewController());
    // The components of a floor plan use the same view class as a unit's facilities, so the wait
    // takes the same form: rows present and the header at rest.
    NetworkEquipmentView* parts = components ? components->list() : nullptr;
    if (!parts || !runFor(15, [&] { return !parts->rows().empty() && !parts->header()->isRefreshing(); }))
        return fail("the components did not load");
    runFor(0.3);
    shot(window, dir, "units-11-component-list");
    ui::testing::selectRow(parts->tableView(), {0, 2});
    runFor(3.0);
    shot(window, dir, "units-12-component");

    // The building, the floor plan and the component screens lie above the unit record here, and
    // this removes them in one step. Their pointers are not used again, while basic belongs to
    // record and stays usable.
    nav->popToViewController(record, false);
    // The buttons for practitioners and plans are on the first page, so it has to be selected
    // again after the building tab.
    tab(NetworkUnitDetailController::BasicInfo);
    ui::testing::tap(basic->button(NetworkBasicInfoView::Worker));
    runFor(0.6);
    auto* workers = dynamic_cast<NetworkWorkerController*>(nav->topViewController());
    if (!workers || !runFor(15, [&] { return !workers->shownRows().empty(); })) return fail("no practitioners");
    runFor(0.3);
    shot(window, dir, "units-13-practitioners");
    // The unit record must be in front again, because the next tap goes to another button of the
    // same page.
    nav->popViewController(false);
    ui::testing::tap(basic->button(NetworkBasicInfoView::Plan));
    runFor(0.6);
    auto* unitPlans = dynamic_cast<NetworkPlanController*>(nav->topViewController());
    if (!unitPlans || !runFor(15, [&] { return !unitPlans->shownRows().empty(); })) return fail("no plans");
    runFor(0.3);
    shot(window, dir, "units-14-plan-list");
    ui::testing::selectRow(unitPlans->tableView(), {0, 0});
    runFor(3.0);
    shot(window, dir, "units-14-plan");

    // A product certified by its tag.
    if (!backToMenu(nav)) return fail("could not get back to the main menu");
    // The button is looked up after the return to the menu and checked apart from the screen it
    // opens, so the message tells which of the two was missing.
    auto* certify = menuButton(nav, 9);
    if (!certify) return fail("no certification button on the menu");
    ui::testing::tap(certify);
    runFor(0.6);
    auto* certification = dynamic_cast<ScanCertificationController*>(nav->topViewController());
    if (!certification) return fail("no certification screen");
    // The search starts at this screen's own view, so a button with the same text elsewhere is not
    // picked up.
    ui::testing::tap(ui::testing::findByText("扫描", certification->view().get()));
    runFor(0.6);
    // The variable is reused for a new scanner, as the one from the unit list has left the stack.
    scanner = dynamic_cast<CommonZBarController*>(nav->topViewController());
    if (!scanner) return fail("no scanner");
    certification->zbarController(scanner, "ZQ-TAG-01000");
    // The record is null until a product has been found for the tag, so a tag without one runs
    // into the time limit.
    if (!runFor(15, [&] { return !certification->record().is_null(); })) return fail("the product was not found");
    runFor(2.0);  // the picture
    shot(window, dir, "units-15-certification");
    return 0;
}

// Unit applications: a new unit filed with its site plan and two photos from
// the area group's third page, then the records with it pending, and one
// record's detail.
int applications(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    // Failures here have a shot name of their own, so they do not overwrite the one from the units
    // walk.
    auto fail = [&](const char* what) {
        shot(window, dir, "units-apply-failed");
        std::fprintf(stderr, "tour: %s (%s)\n", what, t::toastText().c_str());
        return 1;
    };
    // Page indexes count from 0, so 2 is the third page of the group.
    auto* tabs = openGroup(nav, 2, 2);
    if (!tabs) return fail("no applications tab");
    auto* screen = dynamic_cast<ModifyApplicationController*>(tabs->selectedViewController());
    ApplicationAddView* form = screen ? screen->addView() : nullptr;
    // The form's data has to be in before the county and community are chosen by index below.
    if (!form || !runFor(15, [&] { return form->isObtainDataSuccess(); })) return fail("the application form did not load");
    runFor(0.3);
    // Scrolls a control into view before tapping it and returns whether the tap worked. A null
    // control gives false, so the result of a lookup can be passed in unchecked.
    auto press = [&](ui::View* control) {
        if (!control) return false;
        auto* scroll = form->scrollView();
        double y = control->convertRectToView(control->bounds(), scroll).y();
        // The furthest the form can scroll. It is held at 0 or more because std::clamp needs an
        // upper bound that is not below the lower one, and a form shorter than its frame would
        // give a negative number.
        double most = std::max(0.0, scroll->contentSize().height - scroll->frame().height());
        // Puts the control 150 below the top edge where the form allows it. With content 1400 high
        // in a frame of 600, most is 800: a control at 900 gives 750, one at 100 is held at 0 and
        // one at 1200 at 800.
        scroll->setContentOffset({0, std::clamp(y - 150, 0.0, most)});
        runFor(0.1);
        return t::tap(control);
    };
    // Goes from the link through the action sheet to the picker and picks the picture at index. A
    // true result means a picture was picked, not that the form took it, so the callers also look
    // at the slot or the array.
    auto addPhoto = [&](CCLabel* link, std::size_t index) {
        if (!press(link) || !t::tapActionSheetButton("本地上传")) return false;
        runFor(0.6);
        // The picker is asked for from the driver rather than from nav, since it is presented over
        // the navigation stack and not pushed on it.
        auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController());
        if (!picker) return false;
        picker->pick(index);
        runFor(0.8);
        return true;
    };
    form->countieBox()->setComboBoxSelected(1);
    form->communityBox()->setComboBoxSelected(1);
    // The name is compared again with the first record at the end of this walk, so the two texts
    // have to change together.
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
        // The result is not checked, so an application without a position goes on through the
        // remaining steps.
        runFor(5, [&] { return !form->xLabel()->text().empty(); });
    }
    // The site plan takes picture 0 and the two photos take 1 and 2, so three different pictures
    // are sent. Each step runs only if the one before it succeeded.
    if (!addPhoto(form->totalPicLabel(), 0) || !form->sitePlanSlot()) return fail("no site plan was picked");
    if (!addPhoto(form->waiPicLabel(), 1) || !addPhoto(form->waiPicLabel(), 2) || form->waiArray().size() != 2)
        return fail("no appearance photos were picked");
    // The size was just checked to be 2, so both elements exist.
    form->waiArray()[0]->desField()->setText("正门");
    form->waiArray()[1]->desField()->setText("消防通道");
    // The photos left the form scrolled down. It is shot in two parts, first from the top and then
    // from its lowest offset, worked out as in press.
    form->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "units-apply-form");
    form->scrollView()->setContentOffset(
        {0, std::max(0.0, form->scrollView()->contentSize().height - form->scrollView()->frame().height())});
    runFor(0.3);
    shot(window, dir, "units-apply-form-photos");
    // The application is sent once the alert is confirmed, so both the button and the alert have
    // to answer.
    if (!press(t::findByText("提交", form->scrollView())) || !t::tapAlertButton("确定"))
        return fail("the application could not be sent");
    // The end of sending does not tell success from failure, so the toast is compared with the
    // success text. It is read after the wait, when the reply has come.
    if (!runFor(20, [&] { return !form->isSending(); }) || t::toastText() != "提交成功")
        return fail("the application was not accepted");
    std::printf("tour: unit application sent with its site plan and two photos\n");
    runFor(3.5);  // the toast goes

    // The second segment holds the records. They belong to the same screen as the form, so nothing
    // has to be popped.
    auto* seg = screen->segmentedControl();
    seg->setSelectedSegmentIndex(1);
    screen->valueChanged(seg);
    runFor(0.3);
    ApplicationRecordView* records = screen->recordView();
    if (!records || !runFor(15, [&] { return !records->header()->isRefreshing() && !records->shownRows().empty(); }))
        return fail("the applications did not load");
    // The new application is expected in the first row. The name alone could match an earlier
    // application that has since been handled, so the state must be pending too. A missing field
    // reads as an empty string and fails the test.
    if (records->shownRows()[0].value("unitname", "") != "红星卫生服务站" ||
        records->shownRows()[0].value("applyfettle", "") != "待处理")
        return fail("the application sent is not pending in the list");
    runFor(0.3);
    shot(window, dir, "units-apply-records");
    t::selectRow(records->tableView(), {0, 0});
    runFor(0.8);
    // The detail is recognised by the class of its view, not of its controller.
    if (!dynamic_cast<ApplicationRecordDetailView*>(nav->topViewController()->view().get()))
        return fail("the application did not open");
    shot(window, dir, "units-apply-record-detail");
    return 0;
}

}  // namespace tour
