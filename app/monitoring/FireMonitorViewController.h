#pragma once
#include "shell/PendingScreenController.h"

// Fire alarms (first page of the remote-monitoring group).
// An empty screen under its title until the screen itself is built.
class FireMonitorViewController : public PendingScreenController {
public:
    FireMonitorViewController() : PendingScreenController("火警") {}
};
