#pragma once
#include "kit/FilterListSegmentsController.h"

// Fire alarms: the current ("在线警情") and the history ("历史警情") lists.
class FireMonitorViewController : public FilterListSegmentsController {
public:
    FireMonitorViewController() : FilterListSegmentsController("在线警情", "历史警情") {}

protected:
    std::shared_ptr<FilterListView> makeList(int index, const ui::Rect& frame) override;
};
