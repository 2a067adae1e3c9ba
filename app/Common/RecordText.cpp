/*
 * Joins the members by hand, because a default nlohmann::json object would sort the keys and drop
 * repeated ones.
 */
#include "Common/RecordText.h"

#include <nlohmann/json.hpp>

#include "os/Json.h"

std::string RecordText::quoted(const std::string& text) { return os::Json::dump(nlohmann::json(text)); }

std::string RecordText::json(const Members& members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        // Anything longer than the opening brace already holds a member.
        if (out.size() > 1) out += ',';
        out += quoted(key);
        out += ':';
        out += quoted(value);
    }
    return out + "}";
}
