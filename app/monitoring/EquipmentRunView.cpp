/*
 * Sets up the filtered, paged list of monitored devices on top of the devices preset and opens a
 * device's record for a chosen row.
 */
#include "monitoring/EquipmentRunView.h"

#include "monitoring/EquipmentRunDetailController.h"

namespace {

FilterListConfig runConfig() {
    FilterListConfig c = FilterListConfig::devices();
    c.filters = {{"用户单位：", "--全部单位--", "unitbuilding"}, {"系统类型：", "--全部类型--", "SystemType"}};
    // No title is set here, so the filters start at 2 and the panel is lower: (56 - 2) / 2 leaves
    // 27 for each of the two filters.
    c.panelHeight = 56;
    c.firstRowY = 2;
    c.optionPath = "port/fireinmation/%@/GetRealtimestatusCondition";
    c.pagePath = "port/fireinmation/%@/GetRealtimestatus/%i/";
    c.columns = {{"设备标签", 80, "Devicelabel"}, {"运行状态", 80, "DeviceStatus"}, {"设备名称", 80, "Devicename"},
                 {"监测数据", 80, "Recentevents"}};
    return c;
}

}  // namespace

EquipmentRunView::EquipmentRunView(const ui::Rect& frame) : FilterListView(frame, 0, runConfig()) {}

std::shared_ptr<ui::ViewController> EquipmentRunView::recordScreenFor(const nlohmann::json& row) {
    return RecordScreenController::forRow<EquipmentRunDetailController>(0, row);
}
