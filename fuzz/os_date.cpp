// Date texts from server replies through the platform's date parser: a parsed
// time, formatted in its pattern, reads back as the same time (no daylight saving).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "os/DateFormat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* pattern : {os::DateFormat::kDate, os::DateFormat::kDateTime, os::DateFormat::kDateTimeMinutes,
                                os::DateFormat::kStamp, os::DateFormat::kTime}) {
        auto time = os::DateFormat::parse(text, pattern);
        if (time && os::DateFormat::parse(os::DateFormat::format(*time, pattern), pattern) != time) std::abort();
    }
    (void)os::DateFormat::parse(text, "y-M-d H:m:s");
    return 0;
}
