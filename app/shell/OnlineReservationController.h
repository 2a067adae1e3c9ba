#pragma once
#include "shell/PendingScreenController.h"

// A feature still under development.
// An empty screen under its title until the screen itself is built.
class OnlineReservationController : public PendingScreenController {
public:
    OnlineReservationController() : PendingScreenController("开发中...") {}
};
