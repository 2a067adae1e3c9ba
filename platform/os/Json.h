#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "os/Result.h"

namespace os {

// Readers over nlohmann::json that never throw and tolerate what the server
// sends where a text is expected: JSON null, the text "<null>" (both read as an
// empty text) and numbers (read as their decimal text).
class Json {
public:
    using json = nlohmann::json;

    // Parses a whole text; bad JSON, nesting deeper than kMaxDepth or more
    // than maxValues values (each scalar, object and array counts one) is an
    // error value, and parsing stops where the limit is passed, so the
    // memory a text costs is bounded while it is read.
    static Result<json> parse(std::string_view text, std::size_t maxValues = SIZE_MAX);
    static constexpr int kMaxDepth = 256;

    // What a text that does not parse whole still holds: every value up to
    // its first fault (a cut, bad JSON, a key named twice, nesting past
    // kMaxDepth), where the members `wholeDepth` levels down (1: the root's
    // members) are kept only whole: the one still open at the fault goes.
    // The root as far as it was read (null when nothing was).
    static json salvage(std::string_view text, int wholeDepth);

    // Compact (indent < 0) or indented text; invalid UTF-8 in texts is replaced.
    static std::string dump(const json& value, int indent = -1);

    // JSON null or the text "<null>".
    static bool isNull(const json& value);

    // Conversions of one value.
    // Text: texts as they are ("<null>" -> ""), integers in decimal, other
    // numbers in their shortest exact form ("1.5", "3"), booleans "1"/"0"; null,
    // arrays and objects "".
    static std::string toText(const json& value);
    // Integer: numbers (fractions cut towards zero, clamped to the 64-bit
    // range), leading decimal integer of a text ("12abc" -> 12), booleans 1/0;
    // anything else 0.
    static std::int64_t toInteger(const json& value);
    // Number: numbers, leading decimal number of a text; anything else 0.
    static double toDouble(const json& value);
    // Booleans; numbers other than 0; texts starting with Y, y, T, t or a
    // non-zero integer.
    static bool toBool(const json& value);

    // Members of an object; a missing key, or `object` not being an object,
    // reads as null / "" / 0 / false / an empty array or object.
    static const json& value(const json& object, std::string_view key);
    static bool has(const json& object, std::string_view key);
    static std::string text(const json& object, std::string_view key);
    static std::int64_t integer(const json& object, std::string_view key);
    static double number(const json& object, std::string_view key);
    static bool boolean(const json& object, std::string_view key);
    static const json& array(const json& object, std::string_view key);
    static const json& object(const json& object, std::string_view key);

    // Element of an array; null when out of range or not an array.
    static const json& at(const json& array, std::size_t index);

    static const json& null();
    static const json& emptyArray();
    static const json& emptyObject();
};

}  // namespace os
