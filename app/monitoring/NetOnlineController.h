#pragma once
#include "shell/PendingScreenController.h"

// Gateway online state (fourth page of the remote-monitoring group).
// An empty screen under its title until the screen itself is built.
class NetOnlineController : public PendingScreenController {
public:
    NetOnlineController() : PendingScreenController("联网在线") {}
};
