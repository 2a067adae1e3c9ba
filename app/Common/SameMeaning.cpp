/*
 * Grades how far a listed text agrees with a sent one by trying readings in a fixed order, strict
 * ones first. A Sent trims, decodes and parses the sent text once in its constructor; compare()
 * then puts each listed text through the same helpers and stops at the first step that settles it.
 * The steps on the trimmed text can give Same, while those on the decoded text give Maybe at best.
 * Instants are turned into this device's clock before their fields are compared.
 * resemblesDiffering() is a looser check for pairs that compare() found to differ.
 */
#include "Common/SameMeaning.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "os/DateFormat.h"
#include "os/Url.h"

namespace {

// Holds the fields as written, in whatever zone the text used, until local() converts them.
// Seconds are not kept, because times are compared to the minute.
struct When {
    int year, month, day;
    int hour = -1, minute = -1;  // -1: a date only
    bool zoned = false;          // an offset from UTC follows ("Z", "+08:00")
    int offsetMinutes = 0;
};

// Reads exactly n digits and refuses when fewer are left. On failure `out` may hold part of the
// number, so callers drop the whole reading. They ask for at most four digits, which cannot
// overflow an int.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "Z", "+hh:mm", "+hhmm" or "+hh" (or "-") ending a time at `at`.
bool readOffset(std::string_view s, std::size_t at, When& w) {
    // A time that ends here has no offset: that is a success, and `zoned` stays false.
    if (at == s.size()) return true;
    if (s.substr(at) == "Z") {
        w.zoned = true;
        return true;
    }
    if (s[at] != '+' && s[at] != '-') return false;
    int h = 0, m = 0;
    std::string_view rest = s.substr(at + 1);
    if (!digits(rest, 0, 2, h)) return false;
    // The length of what follows the sign picks the form: "08:00" has 5 characters, "0800" has 4
    // and "08" has 2. Any other length is refused, so trailing text cannot slip through.
    if (rest.size() == 5 && rest[2] == ':') {
        if (!digits(rest, 3, 2, m)) return false;
    } else if (rest.size() == 4) {
        if (!digits(rest, 2, 2, m)) return false;
    } else if (rest.size() != 2) {
        return false;
    }
    if (h > 14 || m > 59) return false;
    w.zoned = true;
    // The sign covers the minutes too: "-05:30" gives -(5 * 60 + 30) = -330.
    w.offsetMinutes = (s[at] == '-' ? -1 : 1) * (h * 60 + m);
    return true;
}

std::optional<When> readWhen(std::string_view s) {
    When w{};
    // The fields sit at fixed positions, so "2024-5-1" is refused. The length test comes before
    // s[4] and s[7] are read, and the second separator must equal the first.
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
    if (at < s.size() && s[at] == ':') {
        // The second is checked and then dropped; 60 is let in for a leap second.
        if (!digits(s, at + 1, 2, second) || second > 60) return std::nullopt;
        at += 3;
        if (at < s.size() && s[at] == '.') {
            std::size_t end = at + 1;
            while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
            // A point needs at least one digit after it, so "08:30:15." is no time.
            if (end == at + 1) return std::nullopt;
            at = end;
        }
    }
    // Whatever is left must be a complete offset or nothing. This also covers a time without
    // seconds, such as "2024-05-01T08:30Z", where `at` is still 16.
    if (!readOffset(s, at, w)) return std::nullopt;
    return w;
}

// The minute of this device's clock an instant falls in.
std::optional<When> localWhen(std::int64_t secondsSinceEpoch) {
    // The instant is formatted and read back, so the pattern must be one that readWhen() accepts;
    // otherwise there is no result.
    os::DateFormat::TimePoint t{std::chrono::seconds(secondsSinceEpoch)};
    return readWhen(os::DateFormat::format(t, os::DateFormat::kDateTimeMinutes));
}

// Seconds since 1970 of a time's fields read as UTC.
std::int64_t secondsOf(const When& w) {
    // timegm() applies no time zone or daylight saving, and the offset in `w` is ignored here;
    // local() subtracts it. For 08:30+08:00 that is 08:30 less 480 minutes, so 00:30 UTC. Callers
    // make sure the hour is known first, since a date only would pass -1.
    std::tm tm{};
    tm.tm_year = w.year - 1900;
    tm.tm_mon = w.month - 1;
    tm.tm_mday = w.day;
    tm.tm_hour = w.hour;
    tm.tm_min = w.minute;
    return std::int64_t(timegm(&tm));
}

// A zoned time as this device's clock reads it.
std::optional<When> local(const When& w) { return localWhen(secondsOf(w) - std::int64_t(w.offsetMinutes) * 60); }

// Compares the clock readings alone and leaves `zoned` and the offset out.
bool sameMinute(const When& a, const When& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute;
}

// Seconds (10 digits) or milliseconds (13) since 1970, as some servers list a time.
std::optional<std::int64_t> readUnixTime(std::string_view s) {
    // Other numbers of this length fit too, so callers ask only once the sent text is known to be
    // a time.
    if (s.size() != 10 && s.size() != 13) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    // The division drops the milliseconds: 1714550400123 becomes 1714550400.
    return s.size() == 13 ? v / 1000 : v;
}

// A plain decimal number written canonically (sign, no leading zeros, no
// trailing fraction zeros, "-0" as "0"); nothing for any other text.
std::optional<std::string> readNumber(std::string_view s) {
    std::size_t at = 0;
    bool negative = false;
    if (at < s.size() && s[at] == '-') negative = true, ++at;
    std::size_t whole = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    // At least one digit must stand before the point, and a leading zero only alone: "0.5" passes,
    // while ".5", "-" and "0138" do not.
    if (at == whole || (s[whole] == '0' && at - whole > 1)) return std::nullopt;
    std::string out(s.substr(whole, at - whole));
    if (at < s.size()) {
        if (s[at] != '.') return std::nullopt;
        std::size_t fraction = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        if (at == fraction || at != s.size()) return std::nullopt;
        std::string_view f = s.substr(fraction, at - fraction);
        while (!f.empty() && f.back() == '0') f.remove_suffix(1);
        // The number stays text, so long values lose no precision. "3.50" becomes "3.5", and "3.0"
        // becomes "3" without a point.
        if (!f.empty()) out += '.' + std::string(f);
    }
    if (negative && out != "0") out.insert(out.begin(), '-');
    return out;
}

// Runs of white space as one space (ASCII and the ideographic space).
std::string spaced(std::string_view s) {
    std::string out;
    // A gap is written only when another character follows. White space at the end therefore
    // vanishes, while a run at the start still leaves one space.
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

// Expects a code point up to 0x10FFFF that is no surrogate, which readEntity() ensures. 0x4E2D
// takes the three-byte branch and becomes E4 B8 AD.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// An HTML entity at `at` ("&amp;", "&#39;", "&#x4E2D;"): its character and length.
std::optional<std::pair<std::uint32_t, std::size_t>> readEntity(std::string_view s, std::size_t at) {
    std::size_t end = s.find(';', at);
    // The limit keeps a plain "&" from pairing with a semicolon far along the text. The longest
    // code point, "&#x10FFFF;", has its semicolon 9 past the "&" and fits.
    if (end == std::string_view::npos || end - at > 10) return std::nullopt;
    std::string_view name = s.substr(at + 1, end - at - 1);
    std::size_t length = end - at + 1;
    // Names match in this letter case only. "nbsp" becomes an ordinary space so that spaced() can
    // fold it with its neighbours.
    static const std::pair<const char*, std::uint32_t> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
    for (const auto& [n, c] : named)
        if (name == n) return std::make_pair(c, length);
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view number = name.substr(hex ? 2 : 1);
    if (number.empty()) return std::nullopt;
    std::uint32_t c = 0;
    for (char d : number) {
        int v = d >= '0' && d <= '9' ? d - '0'
                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                              : -1;
        if (v < 0) return std::nullopt;
        c = c * (hex ? 16 : 10) + std::uint32_t(v);
        // Testing after each digit also keeps `c` from overflowing: the largest value carried on,
        // times 16 plus 15, still fits in 32 bits.
        if (c > 0x10FFFF) return std::nullopt;
    }
    // Zero and the surrogate range are turned down, and plainForm() then keeps the entity as
    // written.
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return std::make_pair(c, length);
}

// The text as it reads: HTML entities decoded, full-width letters, digits
// and signs as their ASCII forms, white space runs as one space.
std::string plainForm(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '&') {
            // Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". An
            // "&" that starts no entity is copied like any other byte.
            if (auto e = readEntity(s, i)) {
                appendUtf8(out, e->first);
                i += e->second;
                continue;
            }
        }
        // U+FF01..U+FF5E: EF BC 81..EF BD 9E.
        if (c == 0xEF && i + 2 < s.size()) {
            unsigned char b = static_cast<unsigned char>(s[i + 1]), d = static_cast<unsigned char>(s[i + 2]);
            // Joins the payload bits of the three bytes: EF BC 91 gives 0xFF11, and 0xFF11 -
            // 0xFF01 + 0x21 is 0x31, the digit "1".
            std::uint32_t code = ((c & 0x0F) << 12) | ((b & 0x3F) << 6) | (d & 0x3F);
            if ((b & 0xC0) == 0x80 && (d & 0xC0) == 0x80 && code >= 0xFF01 && code <= 0xFF5E) {
                out += char(code - 0xFF01 + 0x21);
                i += 3;
                continue;
            }
        }
        out += s[i++];
    }
    // Trimming comes after decoding because an entity such as "&nbsp;" may have put a space at
    // either end.
    return spaced(os::Url::trimInvisible(out));
}

// The text with a trailing mark of a cut ("...", "…") taken off, when it has one.
std::optional<std::string_view> cutShort(std::string_view s) {
    // The longer mark of each kind is tried first, so "abc......" gives "abc" and not "abc...".
    // Something must be left in front of the mark.
    for (std::string_view mark : {"......", "...", "\xE2\x80\xA6\xE2\x80\xA6", "\xE2\x80\xA6"})
        if (s.size() > mark.size() && s.substr(s.size() - mark.size()) == mark)
            return s.substr(0, s.size() - mark.size());
    return std::nullopt;
}

// Counts the bytes that do not continue a UTF-8 sequence, so a three-byte character counts once.
std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

using A = SameMeaning::Agreement;

// Changes ASCII letters only; the bytes of other characters pass through untouched.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A text read once as a time (of this device's clock) and as a number.
SameMeaning::Sent::Value valueOf(const std::string& text) {
    SameMeaning::Sent::Value v;
    v.number = readNumber(text);
    // A sent time with an offset is not stored as a time, because Time has no place for the offset
    // and is taken to be in this device's clock.
    if (auto w = readWhen(text); w && !w->zoned) v.when = SameMeaning::Sent::Time{w->year, w->month, w->day, w->hour, w->minute};
    return v;
}

std::optional<When> whenOf(const std::optional<SameMeaning::Sent::Time>& t) {
    if (!t) return std::nullopt;
    When w{};
    w.year = t->year, w.month = t->month, w.day = t->day, w.hour = t->hour, w.minute = t->minute;
    return w;
}

// Times and numbers by meaning; nothing where the texts are neither.
std::optional<A> byValue(const SameMeaning::Sent::Value& value, const std::string& listed) {
    const std::optional<When> a = whenOf(value.when);
    if (a) {
        std::optional<When> b = readWhen(listed);
        bool stamped = false;  // listed as an instant: it may be another clock's
        if (b && b->zoned && b->hour >= 0) {
            // Tested before the conversion: 08:30 sent and 08:30+08:00 listed show the same clock
            // reading, whatever zone this device is in.
            if (a->hour >= 0 && sameMinute(*a, *b)) return A::Maybe;
            b = local(*b);
            stamped = true;
        } else if (auto unix = readUnixTime(listed)) {
            b = localWhen(*unix);
            stamped = true;
        }
        if (b) {
            if (a->year != b->year || a->month != b->month || a->day != b->day) return A::Differs;
            // The days are equal here, but only one side names a time.
            if ((a->hour < 0) != (b->hour < 0)) return A::Maybe;
            if (a->hour != b->hour || a->minute != b->minute) return A::Differs;
            // Even an exact match stays Maybe once the listed time had to be converted.
            return stamped ? A::Maybe : A::Same;
        }
    }
    if (value.number) {
        auto y = readNumber(listed);
        // Two numbers are settled here either way, so "123" listed for "12345" differs and never
        // reaches the cut-short test in compare().
        if (y) return *value.number == *y ? A::Same : A::Differs;
    }
    return std::nullopt;
}

}  // namespace

// Each initialiser reads members set before it, and members are set in the order the class
// declares them. Moving trimmed_ or plain_ behind their users would read strings not yet built.
SameMeaning::Sent::Sent(std::string_view sentText)
    : trimmed_(os::Url::trimInvisible(sentText)),
      spaced_(spaced(trimmed_)),
      plain_(plainForm(trimmed_)),
      lowered_(lowered(plain_)),
      asSent_(valueOf(trimmed_)),
      asPlain_(valueOf(plain_)) {}

SameMeaning::Agreement SameMeaning::Sent::compare(std::string_view listedText) const {
    const std::string listed = os::Url::trimInvisible(listedText);
    if (trimmed_ == listed) return Agreement::Same;
    if (auto v = byValue(asSent_, listed)) return *v;
    if (spaced_ == spaced(listed)) return Agreement::Maybe;
    // Another spelling of the same: entities, full-width forms, or cut short.
    const std::string& a = plain_;
    const std::string b = plainForm(listed);
    if (a == b) return Agreement::Maybe;
    // The decoded texts differ by now, so equal values count only as another spelling: Same is
    // lowered to Maybe.
    if (auto v = byValue(asPlain_, b)) return *v == Agreement::Differs ? Agreement::Differs : Agreement::Maybe;
    // Cut short: with its mark, any start of the text; without, a start of a
    // few characters at least (a "3" is no cut "3.").
    std::string_view prefix = b;
    std::size_t least = 3;
    if (auto cut = cutShort(b)) prefix = *cut, least = 1;
    // Only a real start of the sent text counts. For "Fire pump", a listed "Fire" or "Fi..." gives
    // Maybe, while a bare "Fi" has two characters and differs.
    if (characters(prefix) >= least && prefix.size() < a.size() && std::string_view(a).substr(0, prefix.size()) == prefix)
        return Agreement::Maybe;
    return Agreement::Differs;
}

bool SameMeaning::Sent::resembles(std::string_view listedText) const {
    return compare(listedText) != Agreement::Differs || resemblesDiffering(listedText);
}

bool SameMeaning::Sent::resemblesDiffering(std::string_view listedText) const {
    const std::string b = plainForm(os::Url::trimInvisible(listedText));
    // Two empty texts are kept out of this letter-case match.
    if (!plain_.empty() && lowered_ == lowered(b)) return true;
    const std::optional<When> x = whenOf(asPlain_.when);
    if (!x || x->hour < 0) return false;
    std::optional<When> y = readWhen(b);
    if (y && y->zoned && y->hour >= 0)
        y = local(*y);
    else if (auto unix = readUnixTime(b))
        y = localWhen(*unix);
    if (!y || y->hour < 0) return false;
    // Both sides are read as UTC, so the zone cancels out and midnight is no obstacle: 23:55 and
    // 00:03 the next day are 8 minutes apart.
    std::int64_t apart = (secondsOf(*y) - secondsOf(*x)) / 60;
    if (apart < 0) apart = -apart;
    // 08:30 sent and 00:25 listed are 485 minutes apart, inside the second window of 470 to 490.
    return apart <= 10 || (apart >= 8 * 60 - 10 && apart <= 8 * 60 + 10);
}

bool SameMeaning::resembles(std::string_view sentText, std::string_view listedText) {
    // Parses the sent text on every call; for many listed values, build one Sent and reuse it.
    return Sent(sentText).resembles(listedText);
}

SameMeaning::Agreement SameMeaning::compare(std::string_view sentText, std::string_view listedText) {
    return Sent(sentText).compare(listedText);
}
