#pragma once
#include "kit/SegmentContainerController.h"

// Equipment: the devices' real-time state ("实时数据") and their alarm
// events ("事件信息").
class EquipmentRunController : public SegmentContainerController {
public:
    EquipmentRunController() : SegmentContainerController("实时数据", "事件信息") {}

protected:
    std::shared_ptr<FilterListView> makePage(int index, const ui::Rect& frame) override;
};
