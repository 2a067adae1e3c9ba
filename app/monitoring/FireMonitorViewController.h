#pragma once
#include "kit/SegmentContainerController.h"

// Fire alarms: the current ("在线警情") and the history ("历史警情") lists.
class FireMonitorViewController : public SegmentContainerController {
public:
    FireMonitorViewController() : SegmentContainerController("在线警情", "历史警情") {}

protected:
    std::shared_ptr<FilterListView> makePage(int index, const ui::Rect& frame) override;
};
