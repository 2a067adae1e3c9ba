#pragma once
#include "shell/PendingScreenController.h"

// A feature still under development.
// An empty screen under its title until the screen itself is built.
class ManagementController : public PendingScreenController {
public:
    ManagementController() : PendingScreenController("开发中...") {}
};
