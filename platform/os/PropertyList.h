#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "os/Result.h"

namespace os {

// Reader of XML property lists (<plist><dict>...</dict></plist>) into JSON
// values: dict -> object, array -> array, string/date/data -> text,
// integer -> integer, real -> number, true/false -> boolean. Malformed input
// (bad XML, a key without a value, an unknown element, a number that is not
// one, nesting deeper than kMaxDepth) is an error value. Texts are read the
// way TinyXML reads them by default: runs of white space become one space and
// the ends are trimmed (its switch for that is process-wide, so it is left alone).
class PropertyList {
public:
    static constexpr int kMaxDepth = 64;
    static Result<nlohmann::json> parse(std::string_view xml);
    static Result<nlohmann::json> readFile(const std::string& path);
};

}  // namespace os
