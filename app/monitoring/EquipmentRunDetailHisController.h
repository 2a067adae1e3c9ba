#pragma once
#include <string>

#include "kit/WholeListController.h"

// The events of one device over the last month ("设备近一月运行事件").
class EquipmentRunDetailHisController : public WholeListController {
public:
    EquipmentRunDetailHisController();

    const std::string& deviceLabel() const { return deviceLabel_; }
    void setDeviceLabel(std::string label) { deviceLabel_ = std::move(label); }

protected:
    BNetworkHelper::Parameters parameters() const override { return {{"id", deviceLabel_}}; }

private:
    std::string deviceLabel_;
};
