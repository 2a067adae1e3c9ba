#pragma once
// Writes a 32-bit integer as text in radix 2, 10 or 16 (digits, then upper-case
// A to F; "-" before a negative value) with its terminating NUL. Returns the
// length written, or -1 (and an empty text when size allows) for another
// radix or a buffer too small.

#include <cstddef>
#include <cstdint>
#include <string_view>

int int_to_text(int32_t value, char* buffer, size_t size, int radix);

// The text without the XML white space (space, tab, CR, LF) around it: what
// XML Schema collapses around a flag or a number. Other characters stay.
std::string_view xml_trim(std::string_view text);

// The whole text, XML white space around it allowed, as one 32-bit decimal
// integer with an optional sign; false (out unchanged) for anything else.
bool text_to_int(std::string_view text, int& out);
