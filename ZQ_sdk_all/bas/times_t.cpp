/*
 * Converts between epoch seconds, local calendar fields and text, and reads the wall and steady
 * clocks. The functions share no state of their own; the conversions from seconds go through
 * local_tm, while string2time goes the other way through mktime.
 */
#include "bas/times_t.h"

#include "bas/mem.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bas {

namespace {

bool local_tm(uint64_t seconds, std::tm& out)
{
    // A larger value would turn negative in the signed cast and give a date before 1970.
    if (seconds > static_cast<uint64_t>(INT64_MAX))
        return false;
    std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

// Text that does not start with a number reads as 0, and base 10 keeps "08" from being taken as
// octal.
int read_field(const char* text)
{
    // Bounded so that the calendar arithmetic below cannot overflow; mktime
    // reports such a date as -1.
    constexpr long k_limit = 100000000;
    long v = std::strtol(text, nullptr, 10);
    if (v > k_limit)
        return static_cast<int>(k_limit);
    if (v < -k_limit)
        return static_cast<int>(-k_limit);
    return static_cast<int>(v);
}

} // namespace

char* times_t::time2string(uint64_t seconds)
{
    std::tm tm{};
    if (!local_tm(seconds, tm))
        return nullptr;
    // Widened before adding 1900, since tm_year can be close to the top of an int.
    long long year = static_cast<long long>(tm.tm_year) + 1900;
    if (year < 0 || year > 9999)
        return nullptr; // would not fit "yyyy-mm-dd hh:mm:ss"
    // 19 characters, as in "2024-03-05 07:08:09", and the terminator.
    constexpr uint32_t k_size = 20;
    char* text = static_cast<char*>(mem_zalloc(k_size));
    if (!text)
        return nullptr;
    int n = std::snprintf(text, k_size, "%04lld-%02d-%02d %02d:%02d:%02d", year, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (n != static_cast<int>(k_size) - 1) {
        mem_free(text);
        return nullptr;
    }
    return text;
}

int64_t times_t::string2time(const char* text)
{
    // Fields that the text does not give stay 0 in the calendar record, so an
    // empty text converts the all-zero record.
    int fields[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    size_t len = text ? std::strlen(text) : 0;
    if (len > 0 && len < UINT32_MAX) {
        // strtok_r writes into its input, so it works on a copy. The terminator is not copied: the
        // extra zeroed byte ends the text.
        char* copy = static_cast<char*>(mem_zalloc(static_cast<uint32_t>(len + 1)));
        if (copy) {
            std::memcpy(copy, text, len);
            char* save = nullptr;
            // A run of separators counts as one, and fields after the sixth are ignored. A minus
            // sign is a separator too, so it never reaches read_field.
            for (char* tok = strtok_r(copy, "- :T./", &save); tok && count < 6;
                 tok = strtok_r(nullptr, "- :T./", &save))
                fields[count++] = read_field(tok);
            mem_free(copy);
        }
    }
    std::tm tm{};
    // "2024-3-5" gives year 124, month 2 and day 5 at midnight. A missing day stays 0, which
    // mktime turns into the last day of the month before: "2024" alone becomes 31 December 2023.
    tm.tm_year = count > 0 ? fields[0] - 1900 : 0;
    tm.tm_mon = count > 1 ? fields[1] - 1 : 0;
    tm.tm_mday = fields[2];
    tm.tm_hour = fields[3];
    tm.tm_min = fields[4];
    tm.tm_sec = fields[5];
    tm.tm_isdst = 0;
    return static_cast<int64_t>(std::mktime(&tm));
}

// Seconds since the epoch, not shifted to the local zone.
int64_t times_t::get_local_time()
{
    return static_cast<int64_t>(std::time(nullptr));
}

int64_t times_t::get_sys_millseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

uint32_t times_t::get_steady_millseconds()
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    auto v = static_cast<uint32_t>(ms);
    // The 32-bit value wraps about every 49.7 days. A reading of 0 is returned as 1, so callers
    // never get 0.
    return v ? v : 1u;
}

time_info_t times_t::get_time_info(uint64_t seconds)
{
    time_info_t info{};
    std::tm tm{};
    // On failure every field is 0; month 0 tells this from a real date.
    if (!local_tm(seconds, tm))
        return info;
    info.year = tm.tm_year + 1900;
    info.month = tm.tm_mon + 1;
    info.day = tm.tm_mday;
    info.hour = tm.tm_hour;
    info.minute = tm.tm_min;
    info.second = tm.tm_sec;
    return info;
}

} // namespace bas
