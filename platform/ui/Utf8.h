#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace ui {

// UTF-8 helpers for text inputs: ranges given to delegates count UTF-16 units.
class Utf8 {
public:
    static std::size_t utf16Length(const std::string& s);
    // Splits into code points (each a UTF-8 string); invalid bytes become U+FFFD.
    static std::vector<std::string> codePoints(const std::string& s);
    // Byte offset of a UTF-16 position (clamped to the end).
    static std::size_t byteOffset(const std::string& s, std::size_t utf16Pos);
};

}  // namespace ui
