/*
 * Builds the two attendance pages through factories that make each view on demand and give it this
 * controller for opening further screens. The form page has no hook for being shown again, while
 * the records page reloads in its hook. A button press passes through clickAction, where an
 * existing form may hold it back before the container handles it.
 */
#include "office/AttendanceController.h"

#include "office/FormLock.h"

#include "office/AttendanceRecord.h"
#include "office/AttendanceView.h"

AttendanceController::AttendanceController() : SegmentContainerController({}, TabBar::Leave) {
    setSegments({
        {"上传考勤", Mode::Kept,
         [this](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
             auto form = std::make_shared<AttendanceView>(frame);
             form->setController(this);
             return form;
         },
         nullptr},
        {"考勤记录", Mode::Reloaded,
         [this](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
             auto list = std::make_shared<AttendanceRecord>(frame);
             list->setController(this);
             return list;
         },
         [](ui::View& page) {
             // The hook receives a plain view, so the cast finds the list and skips another kind
             // of page.
             if (auto* list = dynamic_cast<AttendanceRecord*>(&page)) list->requestIsRefresh(true);
         }},
    });
}

// The index follows the order of the segments set in the constructor.
AttendanceView* AttendanceController::attendance() const { return dynamic_cast<AttendanceView*>(pageView(0)); }

AttendanceRecord* AttendanceController::attendanceR() const { return dynamic_cast<AttendanceRecord*>(pageView(1)); }

void AttendanceController::clickAction(ui::View* sender) {
    auto* form = attendance();
    if (form && FormLock::askBeforeLeaving(*this, &form->submission(), sender)) return;
    SegmentContainerController::clickAction(sender);
}
