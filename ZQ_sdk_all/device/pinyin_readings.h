#pragma once
// Toneless Mandarin readings of the CJK Unified Ideographs U+4E00..U+9FA5,
// generated at build time from the Unicode Han database (kMandarin first,
// then the other readings by frequency): lower-case letters a-z, the
// alternatives joined by "|", at most 22 letters. Null for a code point
// without a reading.

#include <cstdint>

constexpr uint32_t k_pinyin_first = 0x4E00;
constexpr uint32_t k_pinyin_last = 0x9FA5;
constexpr uint32_t k_pinyin_count = k_pinyin_last - k_pinyin_first + 1;
constexpr uint32_t k_pinyin_max_length = 22;

extern const char* const k_pinyin_readings[k_pinyin_count];

// The reading of a code point, or null outside the range or without one.
inline const char* pinyin_reading(uint32_t code_point)
{
    if (code_point < k_pinyin_first || code_point > k_pinyin_last)
        return nullptr;
    return k_pinyin_readings[code_point - k_pinyin_first];
}
