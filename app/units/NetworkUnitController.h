#pragma once
#include "shell/PendingScreenController.h"

// The list of networked units (first page of the area group).
// An empty screen under its title until the screen itself is built.
class NetworkUnitController : public PendingScreenController {
public:
    NetworkUnitController() : PendingScreenController("联网单位") {}
};
