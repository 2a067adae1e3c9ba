/*
 * Counts a task list in one pass; the three counters are independent, so one task can raise both
 * deadline and alarm.
 */
#include "supervision/SuperiseTaskCounts.h"

std::string SuperiseTaskCounts::alarmLine(os::DateFormat::TimePoint now) {
    return os::DateFormat::format(now + std::chrono::seconds(kAlarmSeconds), os::DateFormat::kDateTimeMinutes);
}

bool SuperiseTaskCounts::isAlarm(const SuperiseTask& task, const std::string& alarmLine) {
    // Compares texts: with the line at 10:00 in three days, a deadline at 09:00 that day counts
    // and one at 10:00 does not.
    return alarmLine > task.get("Lasttime");
}

SuperiseTaskCounts SuperiseTaskCounts::of(const std::vector<SuperiseTask>& tasks, os::DateFormat::TimePoint now) {
    SuperiseTaskCounts counts;
    std::string line = alarmLine(now);
    for (const SuperiseTask& t : tasks) {
        std::string result = t.get("InspectionResults");
        if (result == "待检查") ++counts.unchecked;
        if (result == SuperiseTask::kDeadlineResult) ++counts.deadline;
        if (isAlarm(t, line)) ++counts.alarm;
    }
    return counts;
}
