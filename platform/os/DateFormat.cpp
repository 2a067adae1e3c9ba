/*
 * Converts between time points and local-time text by way of a pattern. compile() splits the
 * pattern into fields and literals; format() and parse() walk the same list, one appending text
 * and the other consuming it. A new field letter therefore needs a case in both and an entry in
 * isFieldLetter(). now() reads a replaceable clock that is shared by the whole process and guarded
 * by a mutex.
 */
#include "os/DateFormat.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

namespace os {

namespace {

std::mutex& clockMutex() {
    static std::mutex mu;
    return mu;
}

std::function<DateFormat::TimePoint()>& clockFunction() {
    static std::function<DateFormat::TimePoint()> fn;
    return fn;
}

bool isFieldLetter(char c) { return c == 'y' || c == 'M' || c == 'd' || c == 'H' || c == 'm' || c == 's'; }

struct Element {
    char field;     // 0 for a literal
    int width;      // letters in the run
    char literal;
};

// A run of one letter becomes one field and any other character a literal of its own: "yyyy-M"
// gives y with width 4, the literal '-', and M with width 1.
std::vector<Element> compile(std::string_view pattern) {
    std::vector<Element> out;
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (isFieldLetter(c)) {
            std::size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            out.push_back({c, static_cast<int>(j - i), 0});
            i = j;
        } else {
            out.push_back({0, 0, c});
            ++i;
        }
    }
    return out;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; parse() checks that before calling.
int daysIn(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// The width is a minimum for the digits and does not count the sign: 5 with width 2 gives "05", -5
// gives "-05", and 2024 with width 2 stays "2024".
void appendNumber(std::string& out, long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out += '-';
    for (int k = static_cast<int>(digits.size()); k < width; ++k) out += '0';
    out += digits;
}

}  // namespace

DateFormat::TimePoint DateFormat::now() {
    std::function<TimePoint()> fn;
    {
        std::lock_guard lock(clockMutex());
        fn = clockFunction();
    }
    // Called on a copy and after the lock is released, so a clock function may itself call now()
    // or setClock() without a deadlock.
    return fn ? fn() : Clock::now();
}

void DateFormat::setClock(std::function<TimePoint()> clock) {
    std::lock_guard lock(clockMutex());
    clockFunction() = std::move(clock);
}

std::string DateFormat::format(TimePoint time, std::string_view pattern) {
    // Whole seconds, rounded towards the past also before 1970.
    auto secs = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    // Fails when the year does not fit into tm; the caller then gets an empty string.
    if (!localtime_r(&t, &tm)) return {};
    std::string out;
    for (const Element& e : compile(pattern)) {
        switch (e.field) {
        case 'y': appendNumber(out, tm.tm_year + 1900L, e.width); break;
        case 'M': appendNumber(out, tm.tm_mon + 1, e.width); break;
        case 'd': appendNumber(out, tm.tm_mday, e.width); break;
        case 'H': appendNumber(out, tm.tm_hour, e.width); break;
        case 'm': appendNumber(out, tm.tm_min, e.width); break;
        case 's': appendNumber(out, tm.tm_sec, e.width); break;
        default: out += e.literal; break;
        }
    }
    return out;
}

std::optional<DateFormat::TimePoint> DateFormat::parse(std::string_view text, std::string_view pattern) {
    std::vector<Element> elements = compile(pattern);
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::size_t pos = 0;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const Element& e = elements[k];
        if (!e.field) {
            if (pos >= text.size() || text[pos] != e.literal) return std::nullopt;
            ++pos;
            continue;
        }
        // A field next to another field (as in "yyyyMMdd") has a fixed width;
        // between separators it reads as many digits as it may.
        bool fixed = (k + 1 < elements.size() && elements[k + 1].field) || (k > 0 && elements[k - 1].field);
        int maxDigits = e.field == 'y' ? (e.width > 4 ? e.width : 4) : (e.width > 2 ? e.width : 2);
        // In "yyyyMMdd" the widths are exact, which is how "20240305" splits into 2024, 03 and 05.
        // In "yyyy-MM-dd" month and day may have one digit, so "2024-3-5" is read too, but a year
        // of "yyyy" needs all four.
        int minDigits = fixed ? e.width : (e.field == 'y' && e.width == 4 ? 4 : 1);
        if (fixed) maxDigits = e.width;
        int value = 0, digits = 0;
        while (pos < text.size() && digits < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits < minDigits) return std::nullopt;
        switch (e.field) {
        case 'y': year = value; break;
        case 'M': month = value; break;
        case 'd': day = value; break;
        case 'H': hour = value; break;
        case 'm': minute = value; break;
        case 's': second = value; break;
        }
    }
    if (pos != text.size()) return std::nullopt;
    // The month is tested before daysIn() uses it, so this order matters. The day is held against
    // the real month: 2023-02-29 fails at 28 days, 2024-02-29 passes.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysIn(month, year) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime() find out whether summer time applies on that date.
    tm.tm_isdst = -1;
    errno = 0;
    std::time_t t = std::mktime(&tm);
    // -1 is also a real result, the last second before 1970 in UTC, so only errno, cleared above,
    // tells a failure from it.
    if (t == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    // The clock counts nanoseconds: years far from 1970 do not fit and are no date.
    using std::chrono::seconds;
    // Both limits are rounded inwards to whole seconds, so the conversion to a time point below
    // cannot overflow.
    if (t < std::chrono::ceil<seconds>(TimePoint::min().time_since_epoch()).count() ||
        t > std::chrono::floor<seconds>(TimePoint::max().time_since_epoch()).count())
        return std::nullopt;
    return Clock::from_time_t(t);
}

}  // namespace os
