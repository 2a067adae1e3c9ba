// The demo tour. Maintenance: work orders and service jobs.
#include "tour/TourAreas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "controls/CCTableView.h"
#include "controls/RouteSearchViewController.h"
#include "maintenance/AddConsumablesView.h"
#include "maintenance/DoFunctionsServiceViewController.h"
#include "maintenance/DoTaskEmplacedInfoViewController.h"
#include "maintenance/DoTaskItemList.h"
#include "maintenance/DoTaskListInfoViewController.h"
#include "maintenance/FunctionsServiceController.h"
#include "maintenance/MaintenanceInfoController.h"
#include "maintenance/MaintenanceManagementController.h"
#include "maintenance/MaintenanceViewController.h"
#include "maintenance/OnlineInfoViewController.h"
#include "maintenance/ServiceJobList.h"
#include "kit/CCTabBarController.h"
#include "tour/TourSteps.h"
#include "ui/ImagePickerController.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace tour {

// Maintenance work orders: the orders of "我的任务", one opened with its
// counters, a part item checked and sent with a photo, the counters when the
// order opens again; then a placement item with a reported error.
int maintenance(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    auto* tabs = openGroup(nav, 0);
    auto* entry = tabs ? dynamic_cast<MaintenanceViewController*>(tabs->selectedViewController()) : nullptr;
    MaintenanceManagementController* orders = entry ? entry->maintenanceManagementController() : nullptr;
    // Waits up to 15 seconds for a table to leave its loading state. That says nothing about rows,
    // so callers also check that the list is not empty.
    auto listed = [](CCTableView* table) {
        return runFor(15, [table] { return !table->tableFooterView() || table->ccState() != CCTableView::Loading; });
    };
    // The order matters: a missing screen must be ruled out before its table is waited for.
    if (!orders || !listed(orders->tableView()) || orders->mAllArray().empty())
        return fail("maintenance-01-orders", "the work orders did not load");
    runFor(0.3);
    shot(window, dir, "maintenance-01-orders");
    std::printf("tour: %zu work orders\n", orders->mAllArray().size());

    // An order by its number: its overview, then its item list.
    auto openOrder = [&](const std::string& num) -> MaintenanceInfoController* {
        // Read anew on each call, so a row is looked up in the list as it stands after coming back
        // from an order.
        const auto& rows = orders->mAllArray();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].value("Num", "") == num) {
                // The row's place in the data is its place in the table's only section used here,
                // 0.
                t::selectRow(orders->tableView(), {0, int(i)});
                runFor(0.6);
                // Null when the tap led to some other screen, just as when the number is not in
                // the list.
                return dynamic_cast<MaintenanceInfoController*>(nav->topViewController());
            }
        return nullptr;
    };
    auto openItems = [&](MaintenanceInfoController* info) -> DoTaskItemList* {
        t::tap(t::findByText("进入作业", info->view().get()));
        runFor(0.4);
        auto* list = dynamic_cast<DoTaskItemList*>(nav->topViewController());
        // Null stands for each way of failing: another screen, a list still loading after the
        // wait, or no items.
        if (!list || !listed(list->tableView()) || list->mAllArray().empty()) return nullptr;
        return list;
    };
    // Taps a button by its title after scrolling it into view, since it may lie below the visible
    // part of a long form. False when no view has that title.
    auto press = [&](ui::ViewController* screen, ui::ScrollView* scroll, const std::string& title) {
        ui::View* b = t::findByText(title, screen->view().get());
        if (!b) return false;
        // The button may sit deep inside other views, so its bounds are converted to the scroll
        // view's coordinates first.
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
    // Two points are needed, as the next step sets the second one.
    if (!check || check->pointBoxes().size() < 2) return fail("maintenance-04-check-item", "the item did not open");
    check->pointBoxes()[1]->setComboBoxSelected(1);  // the second point fails
    if (check->noteView()) check->noteView()->setText("加烟试验主机未报警，已更换探测器");
    press(check, check->scrollView(), "拍照");
    runFor(0.4);
    // The photo comes from the album, through the sheet that the button before it opened.
    t::tapActionSheetButton("从手机相册获取");
    runFor(0.6);
    if (auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController())) picker->pick(0);
    runFor(0.8);
    // The presses and picks above go unchecked; this one check catches a failure in any of them,
    // and it makes the front slot below valid.
    if (check->photoArea()->slots().empty()) return fail("maintenance-04-check-item", "no photo was picked");
    check->photoArea()->slots().front()->desField()->setText("更换后的探测器");
    // Back to the top, because pressing the photo button scrolled the form and the picture should
    // show the points.
    check->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "maintenance-04-check-item");
    press(check, check->scrollView(), "提交");
    // Either toast ends the wait, so a refusal is seen early; the second comparison then tells
    // success from failure.
    if (!runFor(20, [&] { return t::toastText() == "提交数据成功" || t::toastText() == "提交数据失败"; }) ||
        t::toastText() != "提交数据成功")
        return fail("maintenance-04-check-item", "the item was not sent");
    std::printf("tour: item sent with its photo\n");
    // Goes straight back to the tabs past the item, the item list and the overview, so that
    // openOrder() finds the order list in front again.
    nav->popToViewController(tabs, false);
    runFor(0.6);
    info = openOrder("WH20261201");
    if (!info) return fail("maintenance-05-overview-counted", "the order did not open again");
    runFor(0.3);
    shot(window, dir, "maintenance-05-overview-counted");
    // The third counter is the one for sent items, as the comparison below uses it.
    std::printf("tour: %s\n", info->counterTexts().size() > 2 ? info->counterTexts()[2].c_str() : "?");
    // The counters say what the item list shows: the items shown "已提交"
    // are the ones worked, each with its result.
    {
        // Copied before the item list is opened, which moves on from the overview they belong to.
        auto counters = info->counterTexts();
        items = openItems(info);
        if (!items || counters.size() < 6) return fail("maintenance-05-overview-counted", "the items did not load again");
        // Reads the number after the colon, so a text ending in ":12" gives 12. Without a colon
        // the position wraps round to 0 and the whole text is read.
        auto value = [](const std::string& c) { return std::atoi(c.substr(c.find(':') + 1).c_str()); };
        int sent = 0, total = static_cast<int>(items->mAllArray().size());
        // Adds 1 for each sent item. The object check comes first because value() throws on
        // anything that is not an object.
        for (const auto& item : items->mAllArray()) sent += item.is_object() && item.value("Status", "") == "已提交";
        // With 5 items of which 2 are sent, the first three counters must read 5, 3 and 2, and the
        // last three, one for each result, must add up to 2.
        if (value(counters[0]) != total || value(counters[1]) != total - sent || value(counters[2]) != sent ||
            value(counters[3]) + value(counters[4]) + value(counters[5]) != sent)
            return fail("maintenance-05-overview-counted", "the counters disagree with the items");
    }

    // A placement item: its tag reported wrong.
    nav->popToViewController(tabs, false);
    runFor(0.6);
    info = openOrder("BS20261203");
    // An order that did not open and items that did not load end in the same message.
    items = info ? openItems(info) : nullptr;
    if (!items) return fail("maintenance-06-placement", "the placement items did not load");
    t::selectRow(items->tableView(), {0, 0});
    runFor(0.6);
    auto* placement = dynamic_cast<DoTaskEmplacedInfoViewController*>(nav->topViewController());
    if (!placement) return fail("maintenance-06-placement", "the placement item did not open");
    press(placement, placement->scrollView(), "位置报错");
    runFor(0.3);
    // Looked for only after the button was pressed, and filled if the screen has it; this walk
    // reports nothing to the server.
    if (placement->noteView()) placement->noteView()->setText("实际安装在走廊西侧");
    placement->scrollView()->setContentOffset({0, 0});
    runFor(0.3);
    shot(window, dir, "maintenance-06-placement");

    // A system order's items.
    nav->popToViewController(tabs, false);
    runFor(0.6);
    // This order is only listed, none of its items is opened. The walk ends on the item list, and
    // the tour itself goes back to the menu.
    info = openOrder("WH20261202");
    items = info ? openItems(info) : nullptr;
    if (!items) return fail("maintenance-07-system-items", "the system items did not load");
    runFor(0.3);
    shot(window, dir, "maintenance-07-system-items");
    return 0;
}

// Service jobs: the open jobs of "我的任务" → 智能服务, one opened with its
// picture and the route to its site, then executed: a time record, a
// consumable and a photo sent with the job report.
int serviceJobs(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    auto* tabs = openGroup(nav, 0, 1);
    auto* entry = tabs ? dynamic_cast<FunctionsServiceController*>(tabs->selectedViewController()) : nullptr;
    ServiceJobList* jobs = entry ? entry->shownList() : nullptr;
    // A table without a footer, or one no longer loading, counts as ready; an empty list is a
    // failure all the same.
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
    // The result is not looked at here: a picture that did not come is found out by the image
    // check below.
    runFor(15, [info] { return !info->pictureLoading(); });
    runFor(0.3);
    auto* scroll = info->scrollView();
    // Scrolls to the end, where a content of 900 in a frame of 600 gives 300. The lower bound of 0
    // keeps a short page from being moved the wrong way.
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    runFor(0.3);
    if (!info->imagePickerView()->imageView()->image()) return fail("service-02-detail", "the job's picture did not come");
    shot(window, dir, "service-02-detail");
    scroll->setContentOffset({0, 0});
    runFor(0.2);
    t::tap(info->locateButton());
    // A fixed wait: only the screen is checked afterwards, not what it has drawn by then.
    runFor(2.0);
    if (!dynamic_cast<RouteSearchViewController*>(nav->topViewController()))
        return fail("service-03-route", "the route did not open");
    shot(window, dir, "service-03-route");
    // Leaves the route without animation, so the job's page, which info and scroll still point to,
    // is in front again.
    nav->popViewController(false);
    runFor(0.4);

    ui::View* enter = info->enterButton();
    scroll->scrollRectToVisible(enter->convertRectToView(enter->bounds(), scroll), false);
    runFor(0.2);
    t::tap(enter);
    runFor(0.6);
    auto* job = dynamic_cast<DoFunctionsServiceViewController*>(nav->topViewController());
    if (!job) return fail("service-04-execution", "the execution did not open");
    // The same scroll and tap as in the work orders, bound to this one screen.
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
        // 95 minutes later than the time the sheet shows, taken over only by the tap on its set
        // button.
        sheet->datePicker()->pickDate(sheet->datePicker()->date() + std::chrono::minutes(95));
        t::tap(sheet->setButton());
    }
    // The text belongs to the time record, so it has to be in place before the record is saved.
    job->inputView()->setText("更换主机电源板并测试备电");
    press("保存记录");
    runFor(0.3);
    press("添加耗材");
    runFor(0.8);
    if (auto* add = job->entryView()) {
        const char* texts[] = {"电源板", "PW-24", "块", "1"};
        // The texts go in by position, so their order must match the inputs, and there are texts
        // for up to four of them.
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
    // The presses above are not checked one by one; an empty list here shows which kind of entry
    // is missing, and a filled photo list makes the front slot valid.
    if (job->addJobRecordArray().empty() || job->mAllArray().empty() || job->picView()->slots().empty())
        return fail("service-04-execution", "the record, consumable or photo was not added");
    job->picView()->slots().front()->desField()->setText("更换后的电源板");
    job->input2View()->setText("已修复，备电正常");
    // Puts the photo area 5 points below the top edge for the picture.
    job->scrollView()->setContentOffset({0, job->picView()->frame().y() - 5});
    runFor(0.3);
    shot(window, dir, "service-04-execution");
    press("确定");
    // Failure has two wordings here. Waiting for both spares the full 20 seconds when the report
    // is refused.
    if (!runFor(20, [] { return t::toastText() == "提交数据成功" || t::toastText() == "数据提交失败" ||
                              t::toastText() == "提交数据失败"; }) ||
        t::toastText() != "提交数据成功")
        return fail("service-04-execution", "the job report was not sent");
    std::printf("tour: job report sent with its photo\n");
    return 0;
}

}  // namespace tour
