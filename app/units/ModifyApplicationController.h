#pragma once
#include "shell/PendingScreenController.h"

// Applications to add or change a unit (third page of the area group).
// An empty screen under its title until the screen itself is built.
class ModifyApplicationController : public PendingScreenController {
public:
    ModifyApplicationController() : PendingScreenController("单位申请") {}
};
