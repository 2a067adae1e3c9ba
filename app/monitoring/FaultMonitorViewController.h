#pragma once
#include "kit/FilterListSegmentsController.h"

// Faults: the current ("在线故障") and the history ("历史故障") lists.
class FaultMonitorViewController : public FilterListSegmentsController {
public:
    FaultMonitorViewController() : FilterListSegmentsController("在线故障", "历史故障") {}

protected:
    std::shared_ptr<FilterListView> makeList(int index, const ui::Rect& frame) override;
};
