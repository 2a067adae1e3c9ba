#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Reading the server's replies as the screens do. Every reply
// is outside input: nothing here trusts its types.
class ServerReply {
public:
    // The reply parsed as a JSON object by the platform's parser (nothing
    // when it is not one, or nests deeper than the parser's limit).
    static std::optional<nlohmann::json> object(const std::optional<std::string>& data);
    // The records of "returnStatus": its objects in order; nothing when the
    // reply is not a JSON object or "returnStatus" is not a list.
    static std::optional<nlohmann::json> rows(const std::optional<std::string>& data);
    // The same of a reply already read as an object.
    static std::optional<nlohmann::json> rowsOf(const nlohmann::json& reply);
    // The same without a copy: "returnStatus" inside the reply, its entries
    // that are not objects dropped (null where rowsOf gives nothing).
    static nlohmann::json* rowsIn(nlohmann::json& reply);
    // A record's value as shown: a text as itself, null, "<null>" or absent
    // as "", a number or a boolean as its JSON text, a list or an object as "".
    static std::string text(const nlohmann::json& record, const std::string& key);
    // A record's value as a number (0 when it holds none).
    static double number(const nlohmann::json& record, const std::string& key);
    // The server took the request as a repeat and kept what it held before
    // ("重复提交，已忽略"): its code may be "0", but nothing sent now was stored.
    static bool ignored(const nlohmann::json& reply);
    // A value split at every ","; null, absent or empty gives nothing.
    static std::vector<std::string> split(const nlohmann::json& record, const std::string& key);
};
