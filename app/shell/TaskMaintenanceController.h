#pragma once
#include "shell/PendingScreenController.h"

// A feature still under development.
// An empty screen under its title until the screen itself is built.
class TaskMaintenanceController : public PendingScreenController {
public:
    TaskMaintenanceController() : PendingScreenController("开发中...") {}
};
