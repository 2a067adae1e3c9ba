/*
 * Fixes the title, columns and path of a device's event list; the device is chosen by
 * setDeviceLabel, which must run before the list is requested.
 */
#include "monitoring/EquipmentRunDetailHisController.h"

EquipmentRunDetailHisController::EquipmentRunDetailHisController()
    : WholeListController(TabBar::Hide, "设备近一月运行事件",
                          {{"报警序号", 80, "Fireno"},
                           {"报警事件", 100, "Informationtype"},
                           {"报警次数", 60, "Num"},
                           {"最近事件", 80, "Informationtime"}},
                          "port/fireinmation/HisRealtimestatus") {}
