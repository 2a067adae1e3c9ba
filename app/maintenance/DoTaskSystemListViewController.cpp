/*
 * Supplies the system item list's differences as data; DoTaskItemList does the work.
 */
#include "maintenance/DoTaskSystemListViewController.h"

// The empty third value of each box means it is never refilled from the rows. Three columns of 106
// points share the width.
DoTaskSystemListViewController::DoTaskSystemListViewController()
    : DoTaskItemList(Design{"维护管理系统作业列表",
                            {{"建    筑:", 1001, ""}, {"系统名称:", 1003, ""}, {"作业状态:", 1005, ""}},
                            85,
                            false,
                            115,
                            93,
                            {"系统名称", "建筑物", "作业状态"},
                            {"Systemname", "Building", "Status"},
                            106,
                            true,  // back from an item, the list shows what the server took
                            true,
                            false}) {}
