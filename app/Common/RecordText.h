#pragma once
#include <string>
#include <utility>
#include <vector>

// The compact JSON text a form sends for a record: string members in the
// order given, each value JSON-escaped and otherwise kept as typed (no
// blanks trimmed or removed).
class RecordText {
public:
    using Members = std::vector<std::pair<std::string, std::string>>;

    // {"k1":"v1","k2":"v2",...}
    static std::string json(const Members& members);
    // One text as a JSON string literal, quotes included.
    static std::string quoted(const std::string& text);
};
