#pragma once
#include "shell/PendingScreenController.h"

// A feature still under development.
// An empty screen under its title until the screen itself is built.
class MonitorController : public PendingScreenController {
public:
    MonitorController() : PendingScreenController("开发中...") {}
};
