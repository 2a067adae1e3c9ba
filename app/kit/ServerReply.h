#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/ReplyEnvelope.h"

// Reading the server's replies as the screens do. Every reply
// is outside input: nothing here trusts its types.
class ServerReply {
public:
    // The reply parsed as a JSON object by the platform's parser (nothing
    // when it is not one, nests deeper than the parser's limit or makes more
    // values than a reply may: ReplyEnvelope::parse).
    static std::optional<nlohmann::json> object(const std::optional<std::string>& data);
    // The records of "returnStatus", in order; nothing when the reply is not
    // a JSON object whose envelope says success (ReplyEnvelope::succeeded),
    // "returnStatus" is not a list of objects (one number, text or list
    // among them is a reply of another shape), or it holds more rows than
    // any list may (ReplyEnvelope::kWholeList; a page's own cap is its
    // loader's).
    static std::optional<nlohmann::json> rows(const std::optional<std::string>& data);
    // The same of a reply already read as an object.
    static std::optional<nlohmann::json> rowsOf(const nlohmann::json& reply);
    // The same without a copy: "returnStatus" inside the reply (null where
    // rowsOf gives nothing).
    // Counted against `limits` (rows past its cap give null).
    static nlohmann::json* rowsIn(nlohmann::json& reply,
                                  const ReplyEnvelope::Limits& limits = ReplyEnvelope::kWholeList);
    // A record's value as shown: a text as itself, null, "<null>" or absent
    // as "", a number or a boolean as its JSON text, a list or an object as "".
    static std::string text(const nlohmann::json& record, const std::string& key);
    // A record's id as the server gave it, for a request or a photo's owner:
    // the value under the key read by ReplyEnvelope::id ("" when it names
    // no record or there is no such key).
    static std::string id(const nlohmann::json& record, const std::string& key = "id");
    // A record's value as a number (0 when it holds none).
    static double number(const nlohmann::json& record, const std::string& key);
    // The server took the request as a repeat and kept what it held before
    // ("重复提交，已忽略"): its code may be "0", but nothing sent now was stored.
    static bool ignored(const nlohmann::json& reply);
    // A value split at every ","; null, absent or empty gives nothing.
    static std::vector<std::string> split(const nlohmann::json& record, const std::string& key);
    // The all-entry followed by each distinct shown value of the key over
    // the records, in the order first met (records without the key skipped).
    static std::vector<std::string> distinct(const nlohmann::json& records, const std::string& key,
                                             const std::string& all);
    // Whether any of the records is not among those already held (equal
    // as values): a further load that brings only rows already listed
    // found nothing new.
    static bool anyNew(const nlohmann::json& records, const nlohmann::json& held);
};
