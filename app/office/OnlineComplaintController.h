#pragma once
#include "kit/SegmentContainerController.h"

class ComplaintRecordView;
class OnlineComplaintView;

// Complaints (third page of the my-work group): the complaint form under
// "在线投诉" and the user's complaints under "投诉记录", each page made anew
// whenever its segment is chosen. A form whose record is on the server and
// whose photos are still to go up is kept, so they are not lost.
class OnlineComplaintController : public SegmentContainerController {
public:
    // 返回 on a form whose record is unsettled asks first.
    void clickAction(ui::View* sender) override;
    OnlineComplaintController();

    // The pages (nullptr while not made).
    OnlineComplaintView* onlineView() const;
    ComplaintRecordView* recordView() const;

protected:
    bool keepsLeftPage(int index, ui::View& page) const override;
};
