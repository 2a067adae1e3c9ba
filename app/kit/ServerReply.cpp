#include "kit/ServerReply.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "os/Json.h"

std::optional<nlohmann::json> ServerReply::object(const std::optional<std::string>& data) {
    if (!data) return std::nullopt;
    // The platform's parser: nesting past its limit is refused, so nothing
    // later (copies, comparisons) recurses deeper than that.
    auto doc = ReplyEnvelope::parse(*data);
    if (!doc || !doc->is_object()) return std::nullopt;
    return doc;
}

std::optional<nlohmann::json> ServerReply::rows(const std::optional<std::string>& data) {
    auto doc = object(data);
    return doc ? rowsOf(*doc) : std::nullopt;
}

namespace {
const nlohmann::json* statusList(const nlohmann::json& reply, const ReplyEnvelope::Limits& limits) {
    // Rows count only in a reply whose envelope says success: a refusal, or
    // an object without a code, shows and stores nothing of what it holds.
    if (!ReplyEnvelope::succeeded(reply)) return nullptr;
    auto it = reply.find("returnStatus");
    // Rows of another shape (numbers, texts, lists where records belong) are
    // no page of records: the reply is not understood, not read as empty.
    if (it == reply.end() || !it->is_array() || !ReplyEnvelope::rowsWithin(*it, limits)) return nullptr;
    return &*it;
}
}  // namespace

std::optional<nlohmann::json> ServerReply::rowsOf(const nlohmann::json& reply) {
    const nlohmann::json* list = statusList(reply, ReplyEnvelope::kWholeList);
    if (!list) return std::nullopt;
    return *list;
}

nlohmann::json* ServerReply::rowsIn(nlohmann::json& reply, const ReplyEnvelope::Limits& limits) {
    return const_cast<nlohmann::json*>(statusList(reply, limits));
}

std::string ServerReply::text(const nlohmann::json& record, const std::string& key) {
    if (!record.is_object()) return {};
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return {};
    if (it->is_string()) {
        const auto& s = it->get_ref<const std::string&>();
        return s == "<null>" ? std::string() : s;
    }
    // A list or an object where a value belongs is shown as nothing, never walked.
    if (it->is_structured()) return {};
    return it->dump();
}

std::string ServerReply::id(const nlohmann::json& record, const std::string& key) {
    if (!record.is_object()) return {};
    auto it = record.find(key);
    return it == record.end() ? std::string() : ReplyEnvelope::id(*it);
}

double ServerReply::number(const nlohmann::json& record, const std::string& key) {
    if (record.is_object())
        if (auto it = record.find(key); it != record.end() && it->is_number()) return it->get<double>();
    std::string s = text(record, key);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? 0.0 : v;
}

std::vector<std::string> ServerReply::split(const nlohmann::json& reply, const std::string& key) {
    std::string value = text(reply, key);
    std::vector<std::string> out;
    if (value.empty()) return out;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = value.find(',', start);
        out.push_back(value.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::vector<std::string> ServerReply::distinct(const nlohmann::json& records, const std::string& key,
                                               const std::string& all) {
    std::vector<std::string> out{all};
    for (const auto& record : records) {
        if (!record.is_object() || !record.contains(key)) continue;
        std::string v = text(record, key);
        if (std::find(out.begin() + 1, out.end(), v) == out.end()) out.push_back(v);
    }
    return out;
}

bool ServerReply::anyNew(const nlohmann::json& records, const nlohmann::json& held) {
    if (!records.is_array() || records.empty()) return false;
    if (!held.is_array() || held.empty()) return true;
    std::unordered_set<nlohmann::json> known(held.begin(), held.end());
    for (const auto& record : records)
        if (!known.count(record)) return true;
    return false;
}

bool ServerReply::ignored(const nlohmann::json& reply) {
    std::string message = text(reply, "returnMsg");
    return message.find("已忽略") != std::string::npos || message.find("重复提交") != std::string::npos;
}
