#pragma once
#include "shell/PendingScreenController.h"

// A feature still under development.
// An empty screen under its title until the screen itself is built.
class OnlineAcceptController : public PendingScreenController {
public:
    OnlineAcceptController() : PendingScreenController("开发中...") {}
};
