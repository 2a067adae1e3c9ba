#pragma once
#include "shell/PendingScreenController.h"

// Real-time equipment state (third page of the remote-monitoring group).
// An empty screen under its title until the screen itself is built.
class EquipmentRunController : public PendingScreenController {
public:
    EquipmentRunController() : PendingScreenController("设备") {}
};
