#include "supervision/TaskSurperiseController.h"

#include "Common/CCUITool.h"
#include "controls/CCLabel.h"
#include "os/NotificationCenter.h"
#include "supervision/SuperiseTaskListView.h"

namespace {

// The history page until the history lists exist.
std::shared_ptr<ui::View> historyPlaceholder(const ui::Rect& frame) {
    auto page = std::make_shared<ui::View>(frame);
    page->setBackgroundColor(ui::Color::whiteColor());
    auto label = std::make_shared<CCLabel>(ui::Rect(0, 20, frame.width(), 30), 1);
    label->setText("历史作业");
    label->setTextAlignment(ui::TextAlignment::Center);
    page->addSubview(label);
    return page;
}

}  // namespace

TaskSurperiseController::TaskSurperiseController() : SegmentContainerController({}) {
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
                 Segment{"历史作业", Mode::Reloaded, historyPlaceholder,
                         [](ui::View&) {
                             os::NotificationCenter::defaultCenter().postNotification("SuperiseHistoryView");
                         }}});
}

SuperiseTaskListView* TaskSurperiseController::taskList(int index) const {
    return dynamic_cast<SuperiseTaskListView*>(pageView(index));
}
