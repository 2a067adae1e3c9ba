#pragma once
#include "kit/FilterListSegmentsController.h"

// Equipment: the devices' real-time state ("实时数据") and their alarm
// events ("事件信息").
class EquipmentRunController : public FilterListSegmentsController {
public:
    EquipmentRunController() : FilterListSegmentsController("实时数据", "事件信息") {}

protected:
    std::shared_ptr<FilterListView> makeList(int index, const ui::Rect& frame) override;
};
