#include "Common/SameMeaning.h"

#include <optional>
#include <string>

#include "os/Url.h"

namespace {

struct When {
    int year, month, day;
    int hour = -1, minute = -1;  // -1: a date only
};

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

std::optional<When> readWhen(std::string_view s) {
    When w{};
    if (!digits(s, 0, 4, w.year) || s.size() < 10 || (s[4] != '-' && s[4] != '/') || s[7] != s[4] ||
        !digits(s, 5, 2, w.month) || !digits(s, 8, 2, w.day))
        return std::nullopt;
    if (w.month < 1 || w.month > 12 || w.day < 1 || w.day > 31) return std::nullopt;
    if (s.size() == 10) return w;
    if ((s[10] != ' ' && s[10] != 'T') || s.size() < 16 || s[13] != ':' || !digits(s, 11, 2, w.hour) ||
        !digits(s, 14, 2, w.minute) || w.hour > 23 || w.minute > 59)
        return std::nullopt;
    std::size_t at = 16;
    int second = 0;
    if (at < s.size()) {
        if (s[at] != ':' || !digits(s, at + 1, 2, second) || second > 60) return std::nullopt;
        at += 3;
        if (at < s.size() && s[at] == '.') {
            std::size_t end = at + 1;
            while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
            if (end == at + 1) return std::nullopt;
            at = end;
        }
    }
    return at == s.size() ? std::optional<When>(w) : std::nullopt;
}

// A plain decimal number written canonically (sign, no leading zeros, no
// trailing fraction zeros, "-0" as "0"); nothing for any other text.
std::optional<std::string> readNumber(std::string_view s) {
    std::size_t at = 0;
    bool negative = false;
    if (at < s.size() && s[at] == '-') negative = true, ++at;
    std::size_t whole = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == whole || (s[whole] == '0' && at - whole > 1)) return std::nullopt;
    std::string out(s.substr(whole, at - whole));
    if (at < s.size()) {
        if (s[at] != '.') return std::nullopt;
        std::size_t fraction = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        if (at == fraction || at != s.size()) return std::nullopt;
        std::string_view f = s.substr(fraction, at - fraction);
        while (!f.empty() && f.back() == '0') f.remove_suffix(1);
        if (!f.empty()) out += '.' + std::string(f);
    }
    if (negative && out != "0") out.insert(out.begin(), '-');
    return out;
}

// Runs of white space as one space (ASCII and the ideographic space).
std::string spaced(std::string_view s) {
    std::string out;
    bool gap = false;
    for (std::size_t i = 0; i < s.size();) {
        bool space = s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n';
        std::size_t n = 1;
        if (!space && s.compare(i, 3, "\xE3\x80\x80") == 0) space = true, n = 3;
        if (space) {
            gap = true;
        } else {
            if (gap) out += ' ';
            gap = false;
            out += s[i];
        }
        i += n;
    }
    return out;
}

}  // namespace

SameMeaning::Agreement SameMeaning::compare(std::string_view sentText, std::string_view listedText) {
    const std::string sent = os::Url::trimInvisible(sentText), listed = os::Url::trimInvisible(listedText);
    if (sent == listed) return Agreement::Same;
    auto a = readWhen(sent), b = readWhen(listed);
    if (a && b) {
        if (a->year != b->year || a->month != b->month || a->day != b->day) return Agreement::Differs;
        if ((a->hour < 0) != (b->hour < 0)) return Agreement::Maybe;
        return a->hour == b->hour && a->minute == b->minute ? Agreement::Same : Agreement::Differs;
    }
    auto x = readNumber(sent), y = readNumber(listed);
    if (x && y) return *x == *y ? Agreement::Same : Agreement::Differs;
    return spaced(sent) == spaced(listed) ? Agreement::Maybe : Agreement::Differs;
}
