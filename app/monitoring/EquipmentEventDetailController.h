#pragma once
#include "kit/RecordScreenController.h"

// The record of an alarm event ("事件基本信息"): "单位地址：" (8) opens the
// route to the list row's position, "位置：" (11) the floor plan of the record.
class EquipmentEventDetailController : public RecordScreenController {
public:
    enum Link { UnitAddress = 8, Location = 11 };
    EquipmentEventDetailController() = default;

protected:
    RecordConfig recordConfig() const override;
    void openLink(int tag) override;
};
