/*
 * Makes UTF-8 text fit to stand in an address, and checks bare host texts. The escaping functions
 * work byte by byte and differ in which bytes they keep, while the trimming ones decode whole code
 * points, since a space such as U+3000 takes three bytes. A value is escaped before it is joined
 * into an address; escapeUrl over the whole then leaves its %XX sequences alone. No state is kept
 * between calls.
 */
#include "os/Url.h"

#include <cctype>
#include <cstdint>

namespace os {

namespace {

const char kHex[] = "0123456789ABCDEF";

// The high four bits pick the first digit and the low four the second, so 0x2F becomes %2F. The
// unsigned type keeps the index from going negative for non-ASCII bytes.
void appendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Spelled-out ASCII ranges, so the C locale cannot change what is escaped.
bool isAlnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool isUnreserved(unsigned char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// '%', '[' and ']' are left out because escapeUrl decides on them by what stands around them.
bool keptInUrl(unsigned char c) {
    if (isUnreserved(c)) return true;
    switch (c) {
    case '/': case ':': case '?': case '&': case '=': case ',': case ';': case '+':
    case '$': case '@': case '!': case '*': case '\'': case '(': case ')':
        return true;
    default:
        return false;
    }
}

// Length of a leading "scheme" followed by "://", or 0.
std::size_t schemeLength(std::string_view s) {
    // An empty text reads as '\0', which is no letter, so the test below returns 0.
    auto c0 = s.empty() ? '\0' : s[0];
    if (!((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'))) return 0;
    std::size_t i = 1;
    while (i < s.size() && (isAlnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        ++i;
    return s.substr(i, 3) == "://" ? i : 0;
}

bool isSpaceSeparator(std::uint32_t cp) {
    return cp == 0x20 || cp == 0x09 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool isLineBreak(std::uint32_t cp) {
    return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Decodes the code point starting at s[i]; returns its length (0 if malformed).
std::size_t decodeAt(std::string_view s, std::size_t i, std::uint32_t& cp) {
    // Needs i < s.size(). After a return of 0, cp may be unset or half built and must not be used.
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F;
        len = 2;
    } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F;
        len = 3;
    } else if ((b & 0xF8) == 0xF0) {
        cp = b & 0x07;
        len = 4;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; this also keeps the loop below
    // inside the text.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E3 80 80 starts as 3, becomes 0xC0, then 0x3000.
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

// Start of the code point that ends just before s[end].
std::size_t startOfLast(std::string_view s, std::size_t end) {
    // Needs end > 0. Three steps back are enough, as a UTF-8 sequence has at most three
    // continuation bytes. In malformed text the result is only a candidate, which trimWhile checks
    // by decoding it.
    std::size_t i = end - 1;
    std::size_t steps = 0;
    while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        --i;
        ++steps;
    }
    return i;
}

}  // namespace

std::string Url::escapeComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (isUnreserved(c))
            out += static_cast<char>(c);
        else
            appendEscaped(out, c);
    }
    return out;
}

std::string Url::escapeQueryValue(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // '%' must be escaped here, or escapeUrl would take typed text for an escape. The value
        // "%41" becomes "%2541", escapeUrl keeps that, and decoding it once gives "%41" again.
        bool changesMeaning = c <= 0x20 || c >= 0x7F || c == '&' || c == '=' || c == '#' || c == '?' || c == '+' ||
                              c == '%';
        if (changesMeaning)
            appendEscaped(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string Url::escapeUrl(std::string_view text) {
    // The host part ("scheme://host:port") may hold "[...]" for IPv6 literals.
    std::size_t hostBegin = std::string_view::npos, hostEnd = std::string_view::npos;
    if (std::size_t scheme = schemeLength(text); scheme > 0) {
        hostBegin = scheme + 3;
        hostEnd = text.find_first_of("/?#", hostBegin);
        if (hostEnd == std::string_view::npos) hostEnd = text.size();
    }
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (keptInUrl(c)) {
            out += static_cast<char>(c);
        } else if (c == '%' && i + 2 < text.size() && isHex(static_cast<unsigned char>(text[i + 1])) &&
                   isHex(static_cast<unsigned char>(text[i + 2]))) {
            // Only the '%' is copied; its two digits pass through keptInUrl on the next rounds.
            // Escaping an escaped address again therefore changes nothing, while "100%" becomes
            // "100%25".
            out += '%';
        } else if ((c == '[' || c == ']') && hostBegin != std::string_view::npos && i >= hostBegin && i < hostEnd) {
            out += static_cast<char>(c);
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

namespace {

// Unicode's format characters (category Cf): zero-width and joining marks,
// direction marks and isolates, the byte-order mark, invisible operators,
// tags.
bool isFormatCharacter(std::uint32_t cp) {
    struct Range {
        std::uint32_t first, last;
    };
    static constexpr Range kFormat[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    // Both ends belong to a range, so a single code point is listed with first equal to last.
    for (const auto& r : kFormat)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

// The text without the code points at either end that `drop` names (a
// malformed byte stops the trimming).
template <class Drop>
std::string trimWhile(std::string_view text, Drop drop) {
    // The front is trimmed first and the back only down to begin, so a text of nothing but dropped
    // code points comes out empty.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::uint32_t cp;
        std::size_t len = decodeAt(text, begin, cp);
        if (len == 0 || !drop(cp)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = startOfLast(text, end);
        // A stray continuation byte right after the trimmed front can lead back before begin.
        // Going on would put end below begin, and the unsigned length at the return would wrap
        // around.
        if (start < begin) break;
        std::uint32_t cp;
        std::size_t len = decodeAt(text, start, cp);
        // The decoded code point must reach exactly to end: for a space followed by a stray 0x80
        // it is one byte long and stops short, so nothing is trimmed.
        if (len == 0 || start + len != end || !drop(cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string Url::trimWhitespace(std::string_view text, bool lineBreaks) {
    return trimWhile(text, [lineBreaks](std::uint32_t cp) { return isSpaceSeparator(cp) || (lineBreaks && isLineBreak(cp)); });
}

std::string Url::trimInvisible(std::string_view text) {
    return trimWhile(text,
                     [](std::uint32_t cp) { return isSpaceSeparator(cp) || isLineBreak(cp) || isFormatCharacter(cp); });
}

bool Url::isHostPort(std::string_view text) {
    // The cast matters: the std::is... functions are undefined for negative char values, which
    // non-ASCII bytes can be.
    auto all = [](std::string_view part, auto allowed) {
        for (char c : part)
            if (!allowed(static_cast<unsigned char>(c))) return false;
        return true;
    };
    // What follows the host: empty, or a ':' and the port.
    std::string_view rest;
    if (text.starts_with('[')) {
        std::size_t close = text.find(']');
        // A close at 1 means "[]", an address with nothing in it.
        if (close == std::string_view::npos || close == 1 ||
            !all(text.substr(1, close - 1), [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
            return false;
        rest = text.substr(close + 1);
    } else {
        std::size_t colon = text.find(':');
        std::string_view host = text.substr(0, colon);
        // 253 characters is the longest a written DNS name can be.
        if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' ||
            !all(host, [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }))
            return false;
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (rest.empty()) return true;
    // rest is not empty here, so substr(1) is valid. "host:" fails on its empty port, "[::1]x" on
    // the missing colon and "a:80:90" on the second colon.
    std::string_view port = rest.substr(1);
    return rest.front() == ':' && !port.empty() && port.size() <= 5 &&
           all(port, [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace os
