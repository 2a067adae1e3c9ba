#pragma once
#include "shell/PendingScreenController.h"

// Inspection tasks (third page of the my-task group).
// An empty screen under its title until the screen itself is built.
class TaskSurperiseController : public PendingScreenController {
public:
    TaskSurperiseController() : PendingScreenController("监督作业") {}
};
