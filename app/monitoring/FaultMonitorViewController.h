#pragma once
#include "kit/SegmentContainerController.h"

// Faults: the current ("在线故障") and the history ("历史故障") lists.
class FaultMonitorViewController : public SegmentContainerController {
public:
    FaultMonitorViewController() : SegmentContainerController("在线故障", "历史故障") {}

protected:
    std::shared_ptr<FilterListView> makePage(int index, const ui::Rect& frame) override;
};
