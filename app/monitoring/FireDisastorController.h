#pragma once
#include "shell/PendingScreenController.h"

// Fire-disaster records (second page of the area group).
// An empty screen under its title until the screen itself is built.
class FireDisastorController : public PendingScreenController {
public:
    FireDisastorController() : PendingScreenController("成灾记录") {}
};
