#pragma once
#include <string>

#include "shell/PendingScreenController.h"

// Inspection tasks (third page of the my-task group).
// An empty screen under its title until the screen itself is built; it
// keeps what the unit record hands it.
class TaskSurperiseController : public PendingScreenController {
public:
    TaskSurperiseController() : PendingScreenController("监督作业") {}

    bool createTaskIfNotExist() const { return createTaskIfNotExist_; }
    void setCreateTaskIfNotExist(bool on) { createTaskIfNotExist_ = on; }
    bool isHistory() const { return isHistory_; }
    void setIsHistory(bool on) { isHistory_ = on; }
    const std::string& unitID() const { return unitID_; }
    void setUnitID(std::string id) { unitID_ = std::move(id); }

private:
    bool createTaskIfNotExist_ = false;
    bool isHistory_ = false;
    std::string unitID_;
};
