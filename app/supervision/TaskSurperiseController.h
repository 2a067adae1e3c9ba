#pragma once
#include <memory>
#include <string>

#include "kit/SegmentContainerController.h"

class SuperiseTaskListView;

// Inspection tasks: "在线作业", "离线作业" and "历史作业" under the
// segmented switch, each page made on its first choice and reloaded on each
// later one. Opened for one unit (`unitID`), the task lists show that
// unit's tasks only.
class TaskSurperiseController : public SegmentContainerController {
public:
    TaskSurperiseController();

    bool isHistory() const { return isHistory_; }
    void setIsHistory(bool v) { isHistory_ = v; }
    const std::string& unitID() const { return unitID_; }
    void setUnitID(std::string v) { unitID_ = std::move(v); }
    bool createTaskIfNotExist() const { return createTaskIfNotExist_; }
    void setCreateTaskIfNotExist(bool v) { createTaskIfNotExist_ = v; }

    // History mode: the unit's history alone, under the title "历史作业".
    void viewDidLoad() override;

    // The task list of segment 0 or 1 (nullptr before it was first shown).
    SuperiseTaskListView* taskList(int index) const;

private:
    bool isHistory_ = false;
    std::string unitID_;
    bool createTaskIfNotExist_ = false;
};
