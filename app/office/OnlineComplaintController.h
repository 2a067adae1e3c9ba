#pragma once
#include "shell/PendingScreenController.h"

// Complaints (third page of the my-work group).
// An empty screen under its title until the screen itself is built.
class OnlineComplaintController : public PendingScreenController {
public:
    OnlineComplaintController() : PendingScreenController("投诉") {}
};
