/*
 * Turns a length in seconds or a period option into start and end text, counted from the current
 * clock.
 */
#include "kit/TimeWindow.h"

#include <chrono>

#include "os/DateFormat.h"

std::string TimeWindow::last(std::int64_t seconds, std::int64_t endOffset) {
    auto end = os::DateFormat::now() + std::chrono::seconds(endOffset);
    auto start = end - std::chrono::seconds(seconds);
    return os::DateFormat::format(start, os::DateFormat::kDateTime) + "Φ" +
           os::DateFormat::format(end, os::DateFormat::kDateTime);
}

std::string TimeWindow::ofPeriod(const std::string& title) {
    // "一月" gives 30 * 86400 = 2592000 seconds; 0 days stands for no window.
    std::int64_t days = title == "一月" ? 30 : title == "半年" ? 180 : title == "一年" ? 365 : 0;
    return days ? last(days * 86400) : std::string();
}
