#pragma once
#include "kit/RecordScreenController.h"

// The record of a monitored device ("实时数据基本信息"): "最近事件：" (2 of the
// second group) opens the device's events of the last month, "监测数据："
// (4) fetches the record again, "单位地址：" (7) opens the route to the
// unit and "位      置：" (10) the floor plan.
class EquipmentRunDetailController : public RecordScreenController {
public:
    enum Link { RecentEvents = 2, MonitorData = 4, UnitAddress = 7, Location = 10 };
    EquipmentRunDetailController() = default;

    // "componentaddress" ("machine,loop,address") as shown; missing parts are empty.
    static std::string componentAddress(const nlohmann::json& record);

protected:
    RecordConfig recordConfig() const override;
    std::string valueText(const RecordRow& row, const nlohmann::json& record) const override;
    void openLink(int tag) override;
};
