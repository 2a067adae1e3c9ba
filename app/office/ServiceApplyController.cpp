/*
 * Sets up the form and the record list as two page factories, and puts a leave check on the form's
 * submission in front of the base class's click handling.
 */
#include "office/ServiceApplyController.h"

#include "office/FormLock.h"

#include "office/ApplyRecordView.h"
#include "office/OnlineApplyView.h"

ServiceApplyController::ServiceApplyController() : SegmentContainerController({}) {
    setSegments({
        {"在线申请", Mode::Kept,
         [this](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
             auto form = std::make_shared<OnlineApplyView>(frame);
             form->setController(this);
             return form;
         },
         nullptr},
        {"申请记录", Mode::Kept,
         [this](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
             auto list = std::make_shared<ApplyRecordView>(frame);
             list->setController(this);
             return list;
         },
         nullptr},
    });
}

// The index follows the order in setSegments, so 0 is the form and 1 the records.
OnlineApplyView* ServiceApplyController::applyView() const { return dynamic_cast<OnlineApplyView*>(pageView(0)); }

ApplyRecordView* ServiceApplyController::recordView() const { return dynamic_cast<ApplyRecordView*>(pageView(1)); }

void ServiceApplyController::clickAction(ui::View* sender) {
    auto* form = applyView();
    // A true result means the click is dealt with here and must not reach the base class. Without
    // a form there is no submission to ask about.
    if (form && FormLock::askBeforeLeaving(*this, &form->submission(), sender)) return;
    SegmentContainerController::clickAction(sender);
}
