#pragma once
#include "shell/PendingScreenController.h"

// Service applications (first page of the my-work group).
// An empty screen under its title until the screen itself is built.
class ServiceApplyController : public PendingScreenController {
public:
    ServiceApplyController() : PendingScreenController("服务申请") {}
};
