#pragma once
#include "shell/PendingScreenController.h"

// Inspection statistics (fourth page of the statistics group).
// An empty screen under its title until the screen itself is built.
class SuperviseController : public PendingScreenController {
public:
    SuperviseController() : PendingScreenController("监督统计") {}
};
