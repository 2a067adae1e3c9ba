/*
 * Sets up the inspection screen's segments, each with a function that makes its page and, in the
 * normal mode, one that posts the notification its page reloads on. The constructor installs the
 * three normal segments; viewDidLoad swaps them for a single history page when isHistory_ is set.
 * That flag must therefore be set before the view loads.
 */
#include "supervision/TaskSurperiseController.h"

#include "os/NotificationCenter.h"
#include "supervision/SuperiseFromMyAreaHistoryView.h"
#include "supervision/SuperiseHistoryView.h"
#include "supervision/SuperiseTaskListView.h"


TaskSurperiseController::TaskSurperiseController() : SegmentContainerController({}) {
    // The inner functions run long after this one has returned, so kind and notification are
    // captured by value.
    auto listSegment = [this](const char* title, SuperiseTaskListView::Kind kind, const char* notification) {
        return Segment{title, Mode::Reloaded,
                       [this, kind](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                           return SuperiseTaskListView::create(kind, frame, this);
                       },
                       [notification](ui::View&) {
                           // Each page observes its own name and reloads.
                           os::NotificationCenter::defaultCenter().postNotification(notification);
                       }};
    };
    setSegments({listSegment("在线作业", SuperiseTaskListView::Kind::Online, "SuperiseOnlineView"),
                 listSegment("离线作业", SuperiseTaskListView::Kind::Offline, "SuperiseOfflineView"),
                 Segment{"历史作业", Mode::Reloaded,
                         [this](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                             return SuperiseHistoryView::create(frame, this);
                         },
                         [](ui::View&) {
                             os::NotificationCenter::defaultCenter().postNotification("SuperiseHistoryView");
                         }}});
}

// The cast also gives nullptr for a page of another type.
SuperiseTaskListView* TaskSurperiseController::taskList(int index) const {
    return dynamic_cast<SuperiseTaskListView*>(pageView(index));
}

void TaskSurperiseController::viewDidLoad() {
    // The segments are replaced before the base class loads. unitID_ is read when the page is
    // made, not here.
    if (isHistory_)
        setSegments({Segment{"历史作业", Mode::Kept, [this](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                                 return SuperiseFromMyAreaHistoryView::create(frame, unitID_, this);
                             }}});
    SegmentContainerController::viewDidLoad();
    if (isHistory_) setThemeTitle("历史作业");
}
