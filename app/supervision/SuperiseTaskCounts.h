#pragma once
#include <string>
#include <vector>

#include "os/DateFormat.h"
#include "supervision/SuperiseTask.h"

// The counters over a task list: tasks not yet inspected ("未查数"), tasks
// under a rectification deadline ("限改数") and tasks whose deadline is
// past or within three days ("报警数").
struct SuperiseTaskCounts {
    int unchecked = 0;
    int deadline = 0;
    int alarm = 0;

    static constexpr long kAlarmSeconds = 259200;  // three days

    // The text a deadline is compared with: now + three days as
    // "yyyy-MM-dd HH:mm"; a deadline that sorts before it counts.
    static std::string alarmLine(os::DateFormat::TimePoint now);
    static bool isAlarm(const SuperiseTask& task, const std::string& alarmLine);
    static SuperiseTaskCounts of(const std::vector<SuperiseTask>& tasks, os::DateFormat::TimePoint now);

    bool operator==(const SuperiseTaskCounts&) const = default;
};
