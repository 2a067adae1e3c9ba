/*
 * Describes the part item list entirely as data for the shared list screen; all behaviour comes
 * from DoTaskItemList.
 */
#include "maintenance/DoTaskListViewController.h"

// The values are positional and must follow the order of Design's fields. Titles and keys pair up
// by index: "建筑物" heads the column read from "Building".
DoTaskListViewController::DoTaskListViewController()
    : DoTaskItemList(Design{"维护管理部件作业列表",
                            {{"系统名称:", 1001, "Systemname"},
                             {"设备名称:", 1002, "EquipmentType"},
                             {"建    筑:", 1003, "Building"},
                             {"平    面:", 1004, "Floor"},
                             {"作业状态:", 1005, "Status"}},
                            135,
                            true,
                            165,
                            70,
                            {"设备类型", "建筑物", "平面", "作业状态"},
                            {"EquipmentType", "Building", "Floor", "Status"},
                            80,
                            true,
                            false,
                            true}) {}
