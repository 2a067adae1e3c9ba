#pragma once
#include "shell/PendingScreenController.h"

// Faults (second page of the remote-monitoring group).
// An empty screen under its title until the screen itself is built.
class FaultMonitorViewController : public PendingScreenController {
public:
    FaultMonitorViewController() : PendingScreenController("故障") {}
};
