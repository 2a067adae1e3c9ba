// The demo tour. Office: service applications, notifications, complaints and attendance.
#include "tour/TourAreas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCLabel.h"
#include "controls/CCTableView.h"
#include "controls/CCToggleView.h"
#include "controls/CommonScanPickerViewController.h"
#include "controls/CommonZBarController.h"
#include "controls/TextField.h"
#include "kit/PhotoArea.h"
#include "office/ApplyRecordView.h"
#include "office/AttendanceController.h"
#include "office/AttendanceDetailController.h"
#include "office/AttendanceRecord.h"
#include "office/AttendanceView.h"
#include "office/ComplaintDetailView.h"
#include "office/ComplaintRecordView.h"
#include "office/MyWorkDetailController.h"
#include "office/NoticedNotificationView.h"
#include "office/NotificationChooseController.h"
#include "office/NotificationChooseView.h"
#include "office/NotificationDetailController.h"
#include "office/OnlineApplyView.h"
#include "office/OnlineComplaintController.h"
#include "office/OnlineComplaintView.h"
#include "office/OnlineNotificationController.h"
#include "office/OnlineNotificationView.h"
#include "office/ReceiveNotificationView.h"
#include "office/RecordDetailController.h"
#include "office/ServiceApplyController.h"
#include "kit/CCTabBarController.h"
#include "shell/MainController.h"
#include "tour/TourSteps.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImagePickerController.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace tour {

// Service applications: an application filled from a scanned tag with a
// photo and sent; the list of applications; the one waiting for the user's
// verdict opened and evaluated.
int office(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    // The group number alone is passed, and the selected tab is then expected to be the
    // application screen. Any other type gives a null form and ends the run below.
    auto* tabs = openGroup(nav, 4);
    auto* apply = tabs ? dynamic_cast<ServiceApplyController*>(tabs->selectedViewController()) : nullptr;
    OnlineApplyView* form = apply ? apply->applyView() : nullptr;
    // The type list has to be there as well as the header at rest, since a header that has not
    // started refreshing looks the same as one that has finished.
    if (!form || !runFor(15, [&] { return !form->header()->isRefreshing() && !form->allTypeArray().empty(); })) {
        std::fprintf(stderr, "tour: the application form did not load (%s)\n", t::toastText().c_str());
        return 1;
    }
    // The returned callable takes a picture name and a reason, and its result serves as the exit
    // code, so each later step can stop with a single return.
    auto fail = failure(window, dir);
    // A view of the form is scrolled into sight before it is tapped.
    auto tapInForm = [&](ui::View* b) {
        if (!b) return false;
        // Only views inside the scroll view are scrolled. The bounds are in the view's own
        // coordinates and must be converted to those of the scroll view before they can be used as
        // the target.
        if (auto* scroll = form->scrollView(); b->isDescendantOfView(scroll)) {
            scroll->scrollRectToVisible(b->convertRectToView(b->bounds(), scroll), false);
            runFor(0.1);
        }
        return t::tap(b);
    };
    // The title is searched for within the given view only. When nothing matches, the null goes to
    // tapInForm, which answers false without tapping.
    auto press = [&](const std::string& title, ui::View* in) { return tapInForm(t::findByText(title, in)); };

    // The product tag on the device, through the scanner: the tag's picture
    // from the camera folder, read by the scanner's own reader.
    std::string tagPicture;
    // The variable is tested first because building a std::string from a null pointer is
    // undefined.
    if (const char* codes = std::getenv("ZQ_CAMERA_DIR")) tagPicture = std::string(codes) + "/qr-ZQ-TAG-01001.png";
    // Constructed before the tap that opens the scanner and destroyed only when the function
    // returns, so it spans the whole scan and every step after it, early returns included.
    CameraOff cameraOff;
    press("扫描", form);
    runFor(0.6);
    auto* scanner = dynamic_cast<CommonZBarController*>(nav->topViewController());
    auto picture = os::CameraReader::loadFrame(tagPicture);
    // The loaded picture is dereferenced below, so ok() has to be checked first, together with the
    // scanner screen itself.
    if (!scanner || !picture.ok()) return fail("office-apply-scan", "no scanner or no picture of the tag");
    shot(window, dir, "office-apply-scanner");
    // The frame goes straight into the reader view. The scanner is expected to leave by itself
    // once the tag is read, which shows as the tab controller being on top again.
    scanner->readerView().feed(*picture);
    runFor(15, [&] { return nav->topViewController() == tabs; });
    runFor(0.6);
    // Being back on the form does not mean it is filled yet. A title that is no longer empty is
    // taken as the sign that the tag's data has arrived.
    if (!runFor(15, [&] { return !form->applyTitleField()->text().empty(); }))
        return fail("office-apply-scan", "the scanned tag did not fill the form");
    form->descField()->setText("探测器频繁误报，指示灯常亮");
    tapInForm(form->timeLink());
    runFor(0.3);
    // The set button accepts whatever date the picker shows, so no date is chosen here.
    t::tap(form->datePickerView()->setButton());
    runFor(0.3);
    press("拍照", form);
    runFor(0.4);
    t::tapActionSheetButton("本地上传");
    runFor(0.6);
    // The picker is looked up through the test driver rather than on the navigation stack. If none
    // appeared nothing is picked, and the empty slot list below catches it.
    if (auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController())) picker->pick(0);
    runFor(0.8);
    if (form->photoArea()->slots().empty()) return fail("office-apply-form", "no photo was picked");
    // The description is entered before the viewer is opened, so that the picture of the viewer
    // can show it.
    form->photoArea()->slots().front()->desField()->setText("探测器");
    // The picture and its name in the viewer, as a tap on the thumbnail opens it.
    t::tap(form->photoArea()->slots().front()->imageView());
    runFor(0.8);
    if (!dynamic_cast<CommonScanPickerViewController*>(nav->topViewController()))
        return fail("office-apply-photo", "the photo did not open");
    shot(window, dir, "office-apply-photo");
    nav->popViewController(false);
    runFor(0.3);
    // Earlier taps may have scrolled the form, so it goes back to the top for the picture.
    form->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "office-apply-form");
    // Copied before sending, so the later comparison with the list does not depend on what the
    // form holds after the send.
    std::string title = form->applyTitleField()->text();
    press("提交", form);
    // Both toasts end the wait, so a refusal after 2 seconds is reported then and not after 20.
    // The second comparison tells success from failure; it must follow at once, while the toast
    // that ended the wait is still up.
    if (!runFor(20, [&] { return t::toastText() == "提交成功" || t::toastText() == "提交失败"; }) ||
        t::toastText() != "提交成功")
        return fail("office-apply-form", "the application was not sent");
    std::printf("tour: application sent with its photo\n");

    // The applications.
    auto* seg = apply->segmentedControl();
    // Three quarters across is the middle of the right half: on a control 200 wide the tap lands
    // at x = 150.
    t::tap(seg, {seg->frame().width() * 0.75, seg->frame().height() / 2});
    runFor(0.3);
    // Asked for after its segment has been tapped; a null is handled together with a list that
    // does not load.
    ApplyRecordView* list = apply->recordView();
    if (!list || !runFor(15, [&] { return !list->header()->isRefreshing() && !list->allRows().empty(); }))
        return fail("office-apply-records", "the applications did not load");
    // The new application is expected in the first row, not just somewhere in the list, so this
    // check also relies on the list's order.
    if (list->shownRows()[0].value("Title", "") != title)
        return fail("office-apply-records", "the application sent is not in the list");
    std::printf("tour: application %s listed\n", list->shownRows()[0].value("Num", "").c_str());
    runFor(0.3);
    shot(window, dir, "office-apply-records");
    // The loop has no early exit, so the last matching row wins: with matches in rows 1 and 4,
    // waiting ends as 4. The value -1 means that none was found.
    int waiting = -1;
    for (std::size_t i = 0; i < list->shownRows().size(); ++i)
        if (list->shownRows()[i].value("Applystatus", "") == "待评价") waiting = int(i);
    if (waiting < 0) return fail("office-apply-records", "no application waits for an evaluation");
    // The index was found in shownRows and is used as a table row of section 0, so the two must
    // keep the same order.
    t::selectRow(list->tableView(), {0, waiting});
    runFor(0.6);
    auto* detail = dynamic_cast<RecordDetailController*>(nav->topViewController());
    if (!detail) return fail("office-apply-detail", "the application did not open");
    // The toggle is tapped before the long wait, so the section it controls is in its new state
    // when the photos are pictured.
    t::tap(detail->toggleCenter()->toggleButton());
    runFor(2.0);  // the photos
    shot(window, dir, "office-apply-detail");
    auto* scroll = detail->scrollView();
    // The largest useful offset is content height minus visible height: 900 of content in a 600
    // frame gives 300. Content shorter than the frame would give a negative offset, which max
    // turns into 0.
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    runFor(0.3);
    shot(window, dir, "office-apply-evaluation");
    // The search is limited to the comment view, so a button with the same title elsewhere on the
    // screen cannot be hit. Success is judged by the screen closing, not by a toast.
    t::tap(t::findByText("提交", detail->commentView()));
    if (!runFor(15, [&] { return nav->topViewController() == tabs; }))
        return fail("office-apply-evaluation", "the evaluation was not sent");
    std::printf("tour: application %s evaluated\n", list->shownRows()[waiting].value("Num", "").c_str());
    runFor(0.6);
    return 0;
}

// Notifications: one sent to two roles and one to units picked in the unit
// picker, the sent list, the received list and a received notification with
// its attachment.
int notifications(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    // The third argument asks for a particular tab of the group. The cast below confirms that the
    // notification screen is the one selected.
    auto* tabs = openGroup(nav, 4, 1);
    if (!tabs) return fail("office-notify", "no notification tab");
    auto* screen = dynamic_cast<OnlineNotificationController*>(tabs->selectedViewController());
    OnlineNotificationView* form = screen ? screen->onlineView() : nullptr;
    // The roles are needed before anything can be picked, so the page counts as loaded only once
    // they are there.
    if (!form || !runFor(15, [&] { return !form->header()->isRefreshing() && !form->allRoles().empty(); }))
        return fail("office-notify-compose", "the compose page did not load its roles");
    // A picture without the last toast over it.
    auto quietShot = [&](const std::string& name) {
        // The wait ends as soon as the toast is gone and gives up after 3.5 seconds; the picture
        // is taken either way.
        runFor(3.5, [] { return t::toastText().empty(); });
        shot(window, dir, name);
    };
    // Selects by text, so the order of the entries in the box does not matter. An item that is not
    // in the box leaves the selection as it was.
    auto kind = [&](const std::string& item) {
        const auto& items = form->comboBox()->getDataArray();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == item) form->comboBox()->setComboBoxSelected(static_cast<unsigned>(i));
    };
    auto send = [&](const std::string& title, const std::string& text) {
        form->titleField()->setText(title);
        form->textView()->setText(text);
        // The toast of an earlier send has to be gone before the tap. Otherwise its 提交成功 would end
        // the wait below at once and count as the answer to this notification.
        runFor(3.5, [] { return t::toastText().empty(); });
        t::tap(t::findByText("提交", form));
        // True only for the success toast; a failure toast and a timeout both give false.
        return runFor(20, [&] { return t::toastText() == "提交成功" || t::toastText() == "提交失败"; }) &&
               t::toastText() == "提交成功";
    };

    // To two roles.
    kind("主管部门人员");
    // What this link opens depends on the kind selected just before: the role picker here, the
    // unit chooser for 自定义 further down. The kind must therefore be set first.
    t::tap(form->linkLabel());
    runFor(0.4);
    auto* roles = form->rolePicker();
    // The steps are chained, so the picker is confirmed only if both entries could be picked.
    if (!roles || !t::pickEntry(roles, 0) || !t::pickEntry(roles, 1) || !t::confirmPicker(roles))
        return fail("office-notify-compose", "the roles could not be picked");
    runFor(0.4);
    // Filled here already so that the picture shows a complete form; send then writes the same
    // texts again.
    form->titleField()->setText("春节前消防培训安排");
    form->textView()->setText("培训定于1月8日上午9时在中心三楼会议室举行。");
    runFor(0.3);
    shot(window, dir, "office-notify-compose");
    if (!send(form->titleField()->text(), form->textView()->text()))
        return fail("office-notify-compose", "the notification to the roles was not sent");
    std::printf("tour: notification sent to %zu roles\n", form->allChoosedPeople().size());

    // To units picked by area.
    kind("自定义");
    t::tap(form->linkLabel());
    runFor(0.6);
    // Unlike the role picker, which belongs to the form, the chooser is a screen of its own on the
    // navigation stack.
    auto* chooser = dynamic_cast<NotificationChooseController*>(nav->topViewController());
    NotificationChooseView* units = chooser ? chooser->chooseView() : nullptr;
    if (!units || !runFor(15, [&] { return !units->header()->isRefreshing() && !units->rows().empty(); }))
        return fail("office-notify-picker", "the units did not load");
    // A filter that works may still leave no units, so the rows are checked again after it.
    if (!filterList(units, [&] { return !units->header()->isRefreshing(); }) || units->rows().empty())
        return fail("office-notify-picker", "the units could not be filtered");
    // Picks up to three units: with 2 rows after filtering the loop stops after the second.
    for (int row = 0; row < 3 && row < static_cast<int>(units->rows().size()); ++row)
        t::selectRow(units->tableView(), {0, row});
    runFor(0.4);
    quietShot("office-notify-picker");
    // Left through its own button instead of by popping the stack, so that the chooser's handler
    // for leaving runs.
    t::tap(chooser->backButton());
    runFor(0.8);
    // Only title and text are set by send; the recipients are those picked before it is called.
    if (!send("节前重点单位消防自查", "请于1月5日前完成自查并上报结果。"))
        return fail("office-notify-picker", "the notification to the units was not sent");
    std::printf("tour: notification sent to %zu units\n", form->allChoosedArray().size());

    // What the user sent and received.
    auto* seg = screen->segmentedControl();
    // The control is tapped as three equal parts: on a width of 300, x = 150 is the middle of the
    // second part, and 250, used below for the received list, the middle of the third.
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
    // Stops at the first match, because the condition also tests withAttachment.
    for (std::size_t i = 0; i < received->rows().size() && withAttachment < 0; ++i) {
        const auto& url = received->rows()[i]["attachurl"];
        // The type is tested before the value is read, because get throws when the field holds
        // something other than a string, such as null.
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
    // The last opened address is printed for information only; having none does not fail the run.
    std::printf("tour: attachment handed to the system: %s\n",
                ui::Application::shared().openedURLs().empty() ? "none"
                                                               : ui::Application::shared().openedURLs().back().c_str());
    t::tap(detail->backButton());
    runFor(0.8);
    // Read from the list's row after the detail screen has been left, so it shows the state the
    // list holds at that point.
    std::printf("tour: notification %s reads %s\n", received->rows()[withAttachment].value("id", "").c_str(),
                received->rows()[withAttachment].value("readstate", "").c_str());
    return 0;
}

// Complaints and attendance: a complaint filed with a photo and found among
// the user's complaints, one in progress (its visits) and an accepted one
// (its result) opened; then from the menu's 考勤 button the running clock
// with the device's position, a check-in with a photo sent and found among
// the check-ins, one opened.
int complaintsAttendance(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    // The return type is spelled out because the lambda returns both a pointer and nullptr, from
    // which no common type can be deduced. Hidden buttons are passed over, and a missing menu
    // gives null like a missing button.
    auto menuButton = [&](int tag) -> ui::View* {
        if (auto* menu = mainMenu(nav))
            for (const auto& b : menu->buttons())
                if (b->tag() == tag && !b->isHidden()) return b.get();
        return nullptr;
    };
    auto press = [&](const std::string& title, ui::View* in) {
        ui::View* b = t::findByText(title, in);
        if (!b) return false;
        // Climbs from the button to the nearest enclosing scroll view and scrolls only that one.
        // This makes the helper usable on both the complaint form and the check-in form; a button
        // outside any scroll view is tapped where it stands.
        for (ui::View* v = b->superview(); v; v = v->superview())
            if (auto* scroll = dynamic_cast<ui::ScrollView*>(v)) {
                scroll->scrollRectToVisible(b->convertRectToView(b->bounds(), scroll), false);
                runFor(0.1);
                break;
            }
        return t::tap(b);
    };
    // Shared by the complaint and the check-in. It depends on a slot being present afterwards, so
    // a sheet or picker that did not appear shows up as false.
    auto pickPhoto = [&](ui::View* in, PhotoArea* area, const std::string& description) {
        press("拍照", in);
        runFor(0.4);
        t::tapActionSheetButton("本地上传");
        runFor(0.6);
        if (auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController())) picker->pick(1);
        runFor(0.8);
        if (area->slots().empty()) return false;
        // The description goes to the last slot, where the photo just added is expected.
        area->slots().back()->desField()->setText(description);
        return true;
    };
    // To be called right after the submitting tap. It waits for either toast and is true only for
    // success.
    auto sent = [&] {
        return runFor(20, [&] { return t::toastText() == "提交成功" || t::toastText() == "提交失败"; }) &&
               t::toastText() == "提交成功";
    };
    // Scrolls by the part of the content that does not fit the frame, or not at all when
    // everything fits.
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
    // Kept in a variable because the record list is searched for the same text after sending.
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
    // This form asks for confirmation in an alert, so the wait for the result has to come after
    // this tap.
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
    // A row without a title compares as an empty string and so does not match, instead of raising
    // an error.
    if (list->shownRows()[0].value("Title", "") != title)
        return fail("office-complaint-records", "the complaint sent is not in the list");
    runFor(0.3);
    shot(window, dir, "office-complaint-records");
    // One complaint is opened for each state. Each round has to end back on the list, since the
    // next one selects its row there.
    for (const char* state : {"受理中", "已受理"}) {
        int row = -1;
        for (std::size_t i = 0; i < list->shownRows().size() && row < 0; ++i)
            if (list->shownRows()[i].value("Complaintsstatus", "") == state) row = int(i);
        // One side is made a std::string so that the texts are compared; two plain character
        // pointers would compare their addresses.
        std::string name = std::string(state) == "受理中" ? "office-complaint-visits" : "office-complaint-accepted";
        if (row < 0) return fail(name, "no complaint in that state");
        t::selectRow(list->tableView(), {0, row});
        runFor(0.6);
        auto* detail = dynamic_cast<MyWorkDetailController*>(nav->topViewController());
        // The controller alone is not enough: its complaint view is used below and may be null.
        if (!detail || !detail->complaintView()) return fail(name, "the complaint did not open");
        runFor(1.5);  // the photos
        scrollToEnd(detail->complaintView()->scrollView());
        shot(window, dir, name);
        nav->popViewController(false);
        runFor(0.4);
    }
    // The attendance button sits on the main menu, so the office group has to be left first.
    // Nothing of the complaint screen is used after this; seg is set anew before its next use.
    if (!backToMenu(nav)) return fail("office-attendance-form", "could not get back to the main menu");

    // 考勤: the clock runs with the position the location service stored.
    ui::View* attendanceButton = menuButton(MainController::TagAttendance);
    if (!attendanceButton) return fail("office-attendance-form", "no attendance button on the menu");
    t::tap(attendanceButton);
    runFor(0.8);
    auto* attendance = dynamic_cast<AttendanceController*>(nav->topViewController());
    AttendanceView* checkIn = attendance ? attendance->attendance() : nullptr;
    if (!checkIn) return fail("office-attendance-form", "the attendance screen did not open");
    // The clock's text at opening is kept to be compared at the very end. The steps in between
    // give it time to tick, so the last wait is usually short.
    std::string opened = checkIn->timeLabel()->text();
    std::string description = "滨江大厦消防控制室值班签到";
    checkIn->textView()->setText(description);
    // The photo is added after the text, and the form is then scrolled back to the top for its
    // picture.
    if (!pickPhoto(checkIn, checkIn->photoArea(), "控制室")) return fail("office-attendance-form", "no photo was picked");
    checkIn->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "office-attendance-form");
    std::printf("tour: check-in at %s, %s\n", checkIn->longitudeLabel()->text().c_str(),
                checkIn->latitudeLabel()->text().c_str());
    press("提交", checkIn);
    if (!sent()) return fail("office-attendance-form", "the check-in was not sent");

    // The variable now refers to the attendance screen's own control.
    seg = attendance->segmentedControl();
    t::tap(seg, {seg->frame().width() * 0.75, seg->frame().height() / 2});
    runFor(0.3);
    AttendanceRecord* records = attendance->attendanceR();
    if (!records || !runFor(15, [&] { return !records->header()->isRefreshing() && !records->allRows().empty(); }))
        return fail("office-attendance-records", "the check-ins did not load");
    // The description identifies the new check-in, which has to be in the first row.
    if (records->shownRows()[0].value("Description", "") != description)
        return fail("office-attendance-records", "the check-in sent is not in the list");
    runFor(0.3);
    shot(window, dir, "office-attendance-records");
    // The clock has ticked meanwhile (its first tick comes 5 s after opening).
    if (!runFor(8, [&] { return checkIn->timeLabel()->text() != opened; }))
        return fail("office-attendance-records", "the check-in clock does not run");
    // Finds the first check-in with a picture address, so that the detail screen has photos to
    // show. A row without the field counts as having none.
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

}  // namespace tour
