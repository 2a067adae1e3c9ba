#pragma once
#include "kit/SegmentContainerController.h"

class ApplyRecordView;
class OnlineApplyView;

// Service applications (first page of the my-work group): the application
// form under "在线申请" and the user's applications under "申请记录", each
// made when first shown and kept with its contents.
class ServiceApplyController : public SegmentContainerController {
public:
    // 返回 on a form whose record is unsettled asks first.
    void clickAction(ui::View* sender) override;
    ServiceApplyController();

    // The pages (nullptr before first shown).
    OnlineApplyView* applyView() const;
    ApplyRecordView* recordView() const;
};
