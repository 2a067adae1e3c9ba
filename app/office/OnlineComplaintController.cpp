/*
 * Builds the two complaint pages on demand and lets the form's submission decide whether leaving
 * or switching segments may discard it.
 */
#include "office/OnlineComplaintController.h"

#include "office/FormLock.h"

#include "office/ComplaintRecordView.h"
#include "office/OnlineComplaintView.h"

OnlineComplaintController::OnlineComplaintController() : SegmentContainerController({}) {
    // Segment order is fixed by the accessors below: 0 must stay the form and 1 the list, or their
    // casts give nullptr.
    setSegments({
        {"在线投诉", Mode::Renewed,
         [this](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
             auto form = std::make_shared<OnlineComplaintView>(frame);
             form->setController(this);
             return form;
         },
         nullptr},
        {"投诉记录", Mode::Renewed,
         [this](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
             auto list = std::make_shared<ComplaintRecordView>(frame);
             list->setController(this);
             return list;
         },
         nullptr},
    });
}

OnlineComplaintView* OnlineComplaintController::onlineView() const {
    return dynamic_cast<OnlineComplaintView*>(pageView(0));
}

ComplaintRecordView* OnlineComplaintController::recordView() const {
    return dynamic_cast<ComplaintRecordView*>(pageView(1));
}

// Only a locked form answers true; the record list fails the cast and gives false.
bool OnlineComplaintController::keepsLeftPage(int, ui::View& page) const {
    // Photos of a record the server holds, or may hold, would be lost with the form.
    auto* form = dynamic_cast<OnlineComplaintView*>(&page);
    return form && form->submission().locked();
}

void OnlineComplaintController::clickAction(ui::View* sender) {
    auto* form = onlineView();
    // A true answer ends the click here, so the base class does not handle it.
    if (form && FormLock::askBeforeLeaving(*this, &form->submission(), sender)) return;
    SegmentContainerController::clickAction(sender);
}
