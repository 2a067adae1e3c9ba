#pragma once
#include <cstdint>
#include <string>

// A window of time as the device-side list filters compare it: start and
// end joined by "Φ", both written "yyyy-MM-dd HH:mm:ss".
class TimeWindow {
public:
    // The `seconds` before the end, the end lying `endOffset` seconds from now.
    static std::string last(std::int64_t seconds, std::int64_t endOffset = 0);
    // The window up to now of a period option: "一月" 30 days, "半年" 180,
    // "一年" 365; "" for any other text.
    static std::string ofPeriod(const std::string& title);
};
