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
    int64_t v = value;
    uint64_t magnitude = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    do {
        digits[n++] = "0123456789ABCDEF"[magnitude % static_cast<uint64_t>(radix)];
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude);
    size_t length = static_cast<size_t>(n) + (value < 0 ? 1 : 0);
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
