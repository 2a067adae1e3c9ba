/*
 * Walks UTF-8 strings while counting UTF-16 units, where a four-byte sequence counts two and a
 * shorter one counts one. The three functions share seqLength and step over an invalid byte as one
 * unit, so their counts agree on broken text too.
 */
#include "ui/Utf8.h"

namespace ui {

namespace {
// Length of the sequence starting at i, or 0 when invalid.
std::size_t seqLength(const std::string& s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xE2 >> 4 is 14, so three bytes.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}
}  // namespace

std::size_t Utf8::utf16Length(const std::string& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = seqLength(s, i);
        if (len == 0) len = 1;
        n += len == 4 ? 2 : 1;
        i += len;
    }
    return n;
}

std::vector<std::string> Utf8::codePoints(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = seqLength(s, i);
        if (len == 0) {
            out.emplace_back("\xEF\xBF\xBD");
            ++i;
            continue;
        }
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

std::size_t Utf8::byteOffset(const std::string& s, std::size_t pos) {
    std::size_t units = 0, i = 0;
    // A position inside a surrogate pair moves past the whole character: for one four-byte
    // character, pos 1 gives 4.
    while (i < s.size() && units < pos) {
        std::size_t len = seqLength(s, i);
        if (len == 0) len = 1;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return i;
}

}  // namespace ui
