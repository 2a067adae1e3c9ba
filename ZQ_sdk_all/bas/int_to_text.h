#pragma once
// Writes a 32-bit integer as text in radix 2, 10 or 16 (digits, then upper-case
// A to F; "-" before a negative value) with its terminating NUL. Returns the
// length written, or -1 (and an empty text when size allows) for another
// radix or a buffer too small.

#include <cstddef>
#include <cstdint>

int int_to_text(int32_t value, char* buffer, size_t size, int radix);
