#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// Date formatting and parsing in local time (the TZ of the process) with the
// patterns the app uses. Pattern letters: yyyy year, MM month, dd day, HH hour
// (0-23), mm minute, ss second; a single letter means no zero padding. Any
// other character stands for itself.
class DateFormat {
public:
    using Clock = std::chrono::system_clock;
    using TimePoint = Clock::time_point;

    static constexpr const char* kDate = "yyyy-MM-dd";
    static constexpr const char* kDateTime = "yyyy-MM-dd HH:mm:ss";
    static constexpr const char* kDateTimeMinutes = "yyyy-MM-dd HH:mm";
    static constexpr const char* kStamp = "yyyyMMddHHmmss";
    static constexpr const char* kTime = "HH:mm:ss";

    static std::string format(TimePoint time, std::string_view pattern);
    // The current time (see setClock) formatted.
    static std::string formatNow(std::string_view pattern) { return format(now(), pattern); }

    // Reads a text written in the pattern; nothing when it does not match
    // (wrong digits, out-of-range fields, trailing text). Fields the pattern
    // lacks are taken from 1970-01-01 00:00:00 local time.
    static std::optional<TimePoint> parse(std::string_view text, std::string_view pattern);

    // The wall clock used for "the current time"; tests may pin it.
    static TimePoint now();
    // Replaces the clock; an empty function restores the system clock.
    static void setClock(std::function<TimePoint()> clock);
};

}  // namespace os
