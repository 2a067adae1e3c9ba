#pragma once
#include "shell/PendingScreenController.h"

// The settings screen.
// An empty screen under its title until the screen itself is built.
class SettingController : public PendingScreenController {
public:
    SettingController() : PendingScreenController("设置") {}
};
