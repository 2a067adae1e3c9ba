#pragma once
#include "shell/PendingScreenController.h"

// A feature still under development.
// An empty screen under its title until the screen itself is built.
class TaskServiceController : public PendingScreenController {
public:
    TaskServiceController() : PendingScreenController("开发中...") {}
};
