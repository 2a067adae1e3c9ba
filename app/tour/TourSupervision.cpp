// The demo tour. Inspections: task lists, the inspection form and the statistics.
#include "tour/TourAreas.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "kit/PhotoArea.h"
#include "kit/WholeList.h"
#include "os/DateFormat.h"
#include "kit/CCTabBarController.h"
#include "supervision/DuchaStatisticsView.h"
#include "supervision/DuxunDetailController.h"
#include "supervision/SuperiseDetailController.h"
#include "supervision/SuperiseHistoryView.h"
#include "supervision/SuperiseTaskListView.h"
#include "supervision/SuperviseController.h"
#include "supervision/SuperviseDetailController.h"
#include "supervision/TaskSurperiseController.h"
#include "supervision/ToggleSubView.h"
#include "supervision/ZuoyeStatisticsView.h"
#include "tour/TourSteps.h"
#include "ui/ImagePickerController.h"
#include "ui/MultiSelectPickerView.h"
#include "ui/NavigationController.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/SegmentedControl.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace tour {

// Inspections: the inspector's tasks from the server, coloured by result
// with the blinking alarm, then the same tasks on the offline page.
int supervision(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    // A missing screen makes online null as well, so the one test of online below covers both, and
    // screen can be used without a further check after it.
    auto* screen = openTaskScreen(nav);
    SuperiseTaskListView* online = screen ? screen->taskList(0) : nullptr;
    if (!online || !runFor(15, [&] { return !online->allRows().empty(); })) {
        shot(window, dir, "09-inspection-online-failed");
        std::fprintf(stderr, "tour: the inspection tasks did not load (%s)\n", ui::testing::toastText().c_str());
        return 1;
    }
    // Waits for the blinking counter to show its text. The result is not looked at: shot has a
    // blink wait of its own, and this one only makes it likely that the counter is already filled.
    runFor(0.3, [&] { return online->counterLabel(2) && !online->counterLabel(2)->text().empty(); });
    shot(window, dir, "09-inspection-online");
    std::printf("tour: %zu inspection tasks, %d near or past their deadline\n", online->allRows().size(),
                online->baojing());
    // Index first, then the handler by hand, so that valueChanged finds the new segment in the
    // control. Every change of segment in these walks follows this order.
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    screen->valueChanged(screen->segmentedControl());
    runFor(0.5);
    SuperiseTaskListView* offline = screen->taskList(1);
    // No 15 second wait as for the online page: half a second after the switch the offline rows
    // must be there, or the walk fails.
    if (!offline || offline->allRows().empty()) {
        std::fprintf(stderr, "tour: the offline tasks are empty\n");
        return 1;
    }
    shot(window, dir, "10-inspection-offline");
    return 0;
}

// An inspection carried out: a task of the online list answered with a
// deadline and two photos and submitted; a task saved from the offline list
// shows as waiting in the online list; the submitted one in the history, opened.
int inspectionForm(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    auto* screen = openTaskScreen(nav);
    // The pointer is kept for the whole walk. After the offline save the same online list is
    // looked at again.
    SuperiseTaskListView* online = screen ? screen->taskList(0) : nullptr;
    if (!online || !runFor(15, [&] { return !online->allRows().empty(); }))
        return fail("inspection-form", "the inspection tasks did not load");
    // The first task still to be checked.
    auto opened = [&](SuperiseTaskListView* list, const std::string& result) -> SuperiseDetailController* {
        // Searches shownRows, not allRows, because the index found is handed to the table as its
        // row. The lambda serves both the online and the offline list.
        const auto& rows = list->shownRows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].get("InspectionResults") == result) {
                t::selectRow(list->tableView(), {0, int(i)});
                runFor(0.6);
                // nullptr here means the row opened something other than the form; the one after
                // the loop means no row had this result. Callers treat the two alike.
                return dynamic_cast<SuperiseDetailController*>(nav->topViewController());
            }
        return nullptr;
    };
    // Only a task whose result is still 待检查 will do.
    auto* form = opened(online, "待检查");
    if (!form) return fail("inspection-form", "no task opened the form");
    // Copied now, because the form leaves the stack once submitted. The history is searched for
    // this id further down.
    std::string taskId = form->dictionary().TaskId();
    t::tap(form->panels().front()->toggleButton());
    runFor(0.3);
    // Two hazards, each an item answered 不合格 with its remark, a photo each
    // and counted under 发现隐患; the deadline seven days on, as the note says.
    const char* const remarks[] = {"压力表 指针偏低", "箱内无水带"};
    // Ends early when the first section has fewer than two items, and tests for an empty form
    // before rows()[0] is touched. With one item only the first remark is entered.
    for (std::size_t i = 0; i < 2 && !form->rows().empty() && i < form->rows()[0].size(); ++i) {
        const auto& item = form->rows()[0][i];
        // An item without a drop-down still gets its remark.
        if (item->combox()) item->combox()->setComboBoxSelected(1, true);  // 不合格
        item->textField()->setText(remarks[i]);
    }
    form->checkCombox()->setComboBoxSelected(3, true);  // 责令限期改正
    runFor(0.3);
    if (form->deadlineLink()) form->linkClickAction(form->deadlineLink());  // below the fold: as a tap on it
    runFor(0.2);
    // The superview tells whether the sheet is really up. Without it there is no date to pick and
    // the walk goes on with the deadline as it was.
    if (form->dateSheet() && form->dateSheet()->superview()) {
        // 24 * 7 is 168 hours, seven days from the app's own now.
        form->dateSheet()->datePicker()->setDate(os::DateFormat::now() + std::chrono::hours(24 * 7));
        t::tap(form->dateSheet()->setButton());
        runFor(0.2);
    }
    // Fields are found by name and may be missing, in which case they are passed over. The 2 has
    // to agree with the two hazards answered above.
    if (auto* found = form->field("EditText_num")) found->setText("2");
    if (auto* deadline = form->field("Qixian2")) deadline->setText("1");
    form->handlingNote()->setText("限期七日内更换灭火器，配齐水带");
    runFor(0.3);
    shot(window, dir, "inspection-11-form");
    // One whole round for each photo: scroll to the top, open the photo action, choose the upload
    // entry, pick. The waits between let each sheet or screen come up before the next step looks
    // for it.
    for (int i = 0; i < 2; ++i) {
        form->scrollView()->setContentOffset({0, 0});
        runFor(0.2);
        form->clickAction(form->view()->viewWithTag(SuperiseDetailController::Photo));
        runFor(0.4);
        t::tapActionSheetButton("本地上传");
        runFor(0.6);
        // The picker is asked for from the driver, not from nav. pick(i) takes picture 0 in the
        // first round and 1 in the second, so the photos differ. If no picker came up, the count
        // of slots below catches it.
        if (auto* picker = dynamic_cast<ui::ImagePickerController*>(t::topViewController())) picker->pick(i);
        runFor(0.8);
    }
    // Exactly two, since slots 0 and 1 are written to next.
    if (form->photos()->slots().size() != 2) return fail("inspection-12-form-photos", "the photos were not added");
    form->photos()->slots()[0]->desField()->setText("灭火器压力不足");
    form->photos()->slots()[1]->desField()->setText("室内消火栓 \"无水带\"");  // what the second photo shows
    auto* scroll = form->scrollView();
    // The furthest the form can scroll. A content of 1500 in a frame of 600 gives 900; a content
    // of 400 would give -200, which max turns into 0.
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    runFor(0.3);
    shot(window, dir, "inspection-12-form-photos");
    t::tap(form->commitButton());
    runFor(0.3);
    t::tapAlertButton("确定");
    // Leaving the form is what counts as the end of the submission. form may be gone by then, so
    // from here on it is only compared, never followed; the same goes for saving in the next part.
    if (!runFor(20, [&] { return nav->topViewController() != form; }))
        return fail("inspection-13-submitted", "the submission did not end");
    runFor(0.6);
    shot(window, dir, "inspection-13-submitted");

    // Saved on the device from the offline page, then shown waiting online.
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    screen->valueChanged(screen->segmentedControl());
    runFor(0.8);
    SuperiseTaskListView* offline = screen->taskList(1);
    // This form is opened from the offline list, so its confirmation keeps the task on the device,
    // where the one above sent it in.
    auto* saving = offline ? opened(offline, "待检查") : nullptr;
    if (!saving) return fail("inspection-14-saved", "no offline task opened the form");
    saving->checkCombox()->setComboBoxSelected(1, true);
    // Goes straight to the form's handler with the commit button, so the button need not be
    // scrolled into view first.
    saving->clickAction(saving->commitButton());
    runFor(0.3);
    t::tapAlertButton("确定");
    runFor(1.2, [&] { return nav->topViewController() != saving; });
    runFor(0.6);
    screen->segmentedControl()->setSelectedSegmentIndex(0);
    screen->valueChanged(screen->segmentedControl());
    // Rows alone would not do: those of the first load may still be in the list when the reload
    // begins. Only with the header at rest as well can the saved task be expected to show.
    runFor(15, [&] { return !online->allRows().empty() && !online->list()->header()->isRefreshing(); });
    runFor(0.5);
    shot(window, dir, "inspection-14-saved");

    // The history holds the submitted task; its details.
    screen->segmentedControl()->setSelectedSegmentIndex(2);
    screen->valueChanged(screen->segmentedControl());
    // pageView gives a general view, and the cast makes sure the third segment really is the
    // history.
    auto* history = dynamic_cast<SuperiseHistoryView*>(screen->pageView(2));
    if (!history || !runFor(15, [&] { return !history->rows().empty(); }))
        return fail("inspection-15-detail", "the history did not load");
    // Starts at the first row, which is what opens if the id is not found; if several rows carry
    // the id, the last one is taken. A row without a TaskId reads as an empty string and is passed
    // over.
    int row = 0;
    for (std::size_t i = 0; i < history->rows().size(); ++i)
        if (history->rows()[i].value("TaskId", "") == taskId) row = int(i);
    t::selectRow(history->tableView(), {0, row});
    runFor(0.6);
    auto* detail = dynamic_cast<DuxunDetailController*>(nav->topViewController());
    // The detail screen has no scroll view until its content is built, so its appearance serves as
    // the sign that the details are in.
    if (!detail || !runFor(15, [&] { return detail->scrollView() != nullptr; }))
        return fail("inspection-15-detail", "the details did not load");
    if (!detail->panels().empty()) t::tap(detail->panels().front()->toggleButton());
    runFor(2.5, [] { return t::toastText().empty(); });  // the save's toast goes first
    runFor(0.5);
    shot(window, dir, "inspection-15-detail");
    // The photos and the result.
    auto* details = detail->scrollView();
    // Puts the section under the checklist at the top if the content is long enough. With the
    // section at 900, a content of 1500 and a frame of 800, the limit is 700, so min stops there
    // and the end of the page shows.
    double under = detail->sectionUnderChecklist()->frame().y();
    details->setContentOffset({0, std::min(under, std::max(0.0, details->contentSize().height - details->frame().height()))});
    runFor(0.3);
    shot(window, dir, "inspection-16-detail-result");
    return 0;
}

// Statistics: supervision tasks of a county, two inspectors and a month paged
// through and one opened (to its inspector); the patrol tasks; the centre
// role's variant; a monthly work statistic of the two inspectors as a list
// and a bar chart.
int statistics(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    namespace t = ui::testing;
    auto fail = failure(window, dir);
    // Menu button 5, tab 3. Tabs count from 0, so this is the fourth page, as the message below
    // says.
    auto* tabs = openGroup(nav, 5, 3);
    if (!tabs) return fail("statistics-01-supervision", "no statistics tabs");
    auto* screen = dynamic_cast<SuperviseController*>(tabs->selectedViewController());
    if (!screen) return fail("statistics-01-supervision", "the fourth page is no statistics screen");
    // Switches the page of the statistics screen and gives it time to lay out. It refers to
    // screen, which stays in the stack below whatever this walk pushes.
    auto choose = [&](int segment) {
        screen->segmentedControl()->setSelectedSegmentIndex(segment);
        screen->valueChanged(screen->segmentedControl());
        runFor(0.3);
    };
    // Makes a condition for one list, to be handed to runFor. The pointer is copied into it, so it
    // outlives this call, but it must not be null; the waits below test the list first. The footer
    // counts as well as the header because paging spins only the footer.
    auto idle = [](DuchaStatisticsView* l) {
        return [l] { return !l->pages().header()->isRefreshing() && !l->pages().footer()->isRefreshing(); };
    };
    choose(1);
    DuchaStatisticsView* list = screen->duchaView();
    // The options of the query and the rows come separately, so both have to be in. Without rows
    // there is nothing to filter or open, and the walk ends here.
    if (!list || !runFor(15, [&] { return list->isObtainQuerySuccess() && idle(list)(); }) || list->rows().empty())
        return fail("statistics-01-supervision", "the supervision tasks did not load");
    t::tap(list->toggleView()->toggleButton());
    runFor(0.4);
    list->countieBox()->setComboBoxSelected(1, true);  // the first county
    t::tap(list->peopleLink());
    runFor(0.4);
    auto* picker = list->picker();
    // Three at least, because entries 0 and 2 are picked next.
    if (!picker || picker->entries().size() < 3) return fail("statistics-01-supervision", "no inspectors to pick");
    t::pickEntry(picker, 0);
    t::pickEntry(picker, 2);  // the namesake
    runFor(0.3);
    shot(window, dir, "statistics-02-picker");
    t::confirmPicker(picker);
    runFor(0.4);
    t::tap(list->startDate());
    runFor(0.2);
    // 24 * 60 hours is 1440, which makes sixty days back, not one.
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
    // Pulling the footer asks for the next page, whose rows join the list. The idle wait after it
    // ends when the footer stops spinning.
    t::pullFooter(list->tableView());
    runFor(15, idle(list));
    std::printf("tour: %zu supervision tasks after page %lld\n", list->rows().size(),
                static_cast<long long>(list->pageNo()));
    // The filter may leave nothing, and row 0 is selected right after, so the list is tested
    // again.
    if (list->rows().empty()) return fail("statistics-03-detail", "no supervision task listed");
    t::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* detail = dynamic_cast<DuxunDetailController*>(nav->topViewController());
    if (!detail || !runFor(15, [&] { return detail->scrollView() != nullptr; }))
        return fail("statistics-03-detail", "the task's details did not load");
    runFor(0.4);
    shot(window, dir, "statistics-03-detail");
    // Its end: the result, the inspector and the time.
    if (auto* scroll = detail->scrollView()) {
        scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
        runFor(0.4);
        shot(window, dir, "statistics-03-detail-inspector");
    }
    // The statistics screen has to be on top again before choose works its segments.
    nav->popViewController(false);
    runFor(0.4);

    // The patrol tasks: its 张伟 named as the supervision list names him.
    choose(2);
    DuchaStatisticsView* patrol = screen->xunchaView();
    if (!patrol || !runFor(15, [&] { return patrol->isObtainQuerySuccess() && idle(patrol)(); }) || patrol->rows().empty())
        return fail("statistics-08-patrol", "the patrol tasks did not load");
    runFor(0.4);
    shot(window, dir, "statistics-08-patrol");

    // The centre role chooses a centre instead of grid and inspectors.
    if (auto user = StaticModel::getUserModel()) {
        // The user model is shared by the whole app, so the role is changed only for this part.
        // The copy taken here is what puts it back.
        std::string role = user->UserTypeNum();
        // Set before the controller is made, so that the screen is built and loaded under the
        // centre role from the start.
        user->setUserTypeNum(DuchaStatisticsView::kCentreRole);
        auto centre = std::make_shared<SuperviseController>();
        nav->pushViewController(centre, false);
        runFor(0.4);
        centre->segmentedControl()->setSelectedSegmentIndex(1);
        centre->valueChanged(centre->segmentedControl());
        DuchaStatisticsView* centreList = centre->duchaView();
        // The outcome is kept instead of returned at once. A return here would leave the app in
        // the centre role and the extra screen on the stack for whatever runs next.
        bool loaded = centreList && runFor(15, [&] { return centreList->isObtainQuerySuccess() && idle(centreList)(); });
        if (loaded) {
            t::tap(centreList->toggleView()->toggleButton());
            runFor(0.4);
            shot(window, dir, "statistics-04-centre");
        }
        // The role goes back before the pop, and on both outcomes. Keep any early return out of
        // the lines between the change and this one.
        user->setUserTypeNum(role);
        nav->popViewController(false);
        runFor(0.4);
        // Judged only after the cleanup. centreList can still be asked although its screen was
        // popped, because centre holds the controller until the block ends; a null centreList made
        // loaded false and is not followed.
        if (!loaded || !centreList->isCentreVariant()) return fail("statistics-04-centre", "no centre variant");
    }

    // A monthly work statistic of the two inspectors.
    choose(0);
    ZuoyeStatisticsView* work = screen->zuoyeView();
    // The header at rest means the options have come; the type and the inspectors are chosen from
    // them next.
    if (!work || !runFor(15, [&] { return !work->header()->isRefreshing(); }))
        return fail("statistics-05-work", "the work statistics options did not load");
    work->typeBox()->setComboBoxSelected(1, true);
    t::tap(work->peopleLink());
    runFor(0.4);
    // The picker is there only after the tap on the link, so it is looked up after the wait.
    if (!work->picker()) return fail("statistics-05-work", "no inspector picker");
    t::pickEntry(work->picker(), 0);
    // Entries 0 and 2 again, the same two people as in the supervision query.
    t::pickEntry(work->picker(), 2);  // the namesake: the result tells them apart
    t::confirmPicker(work->picker());
    runFor(0.4);
    shot(window, dir, "statistics-05-work");
    t::tap(work->statisticsButton());
    // The result is a screen of its own, so the wait is for the class of the top controller. A
    // statistic refused with a toast stays on this page and ends in the failure, which prints that
    // toast.
    if (!runFor(15, [&] { return dynamic_cast<SuperviseDetailController*>(nav->topViewController()) != nullptr; }))
        return fail("statistics-06-result", "the work statistic showed no result");
    runFor(0.6);
    auto* result = dynamic_cast<SuperviseDetailController*>(nav->topViewController());
    shot(window, dir, "statistics-06-result");
    // The same result drawn the other way: segment 1 swaps the list for the bar chart, with no new
    // query from this walk.
    result->segmentedControl()->setSelectedSegmentIndex(1);
    result->valueChanged(result->segmentedControl());
    runFor(0.4);
    shot(window, dir, "statistics-07-bar-chart");
    std::printf("tour: a monthly work statistic of %zu rows\n", result->allArray().size());
    return 0;
}

}  // namespace tour
