#pragma once
#include "shell/PendingScreenController.h"

// Alarm broadcasts.
// An empty screen under its title until the screen itself is built.
class AlarmBroadcastController : public PendingScreenController {
public:
    AlarmBroadcastController() : PendingScreenController("警情播报") {}
};
