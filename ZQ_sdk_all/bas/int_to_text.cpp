/*
 * Converts 32-bit integers to text and back, working in 64 bits both ways so that INT32_MIN needs
 * no case of its own.
 */
#include "bas/int_to_text.h"

int int_to_text(int32_t value, char* buffer, size_t size, int radix)
{
    if (!buffer || size == 0)
        return -1;
    buffer[0] = '\0';
    if (radix != 2 && radix != 10 && radix != 16)
        return -1;
    char digits[40];
    int n = 0;
    // Widened before the negation, since -INT32_MIN does not fit in 32 bits.
    int64_t v = value;
    uint64_t magnitude = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    do {
        digits[n++] = "0123456789ABCDEF"[magnitude % static_cast<uint64_t>(radix)];
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude);
    size_t length = static_cast<size_t>(n) + (value < 0 ? 1 : 0);
    // One more byte is needed for the NUL: -255 in radix 16 gives "-FF", length 3, so size must be
    // at least 4.
    if (length + 1 > size)
        return -1;
    size_t pos = 0;
    if (value < 0)
        buffer[pos++] = '-';
    while (n)
        buffer[pos++] = digits[--n];
    buffer[pos] = '\0';
    return static_cast<int>(pos);
}

std::string_view xml_trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const size_t b = text.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    return text.substr(b, text.find_last_not_of(blanks) + 1 - b);
}

bool text_to_int(std::string_view text, int& out)
{
    const std::string_view t = xml_trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    if (i == t.size())
        return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        v = v * 10 + (t[i] - '0');
        // Checked at each digit so v cannot overflow on long input. The extra 1 lets 2147483648
        // through for "-2147483648"; without a minus sign the range check after the loop rejects
        // it.
        if (v > static_cast<long long>(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    out = static_cast<int>(v);
    return true;
}
