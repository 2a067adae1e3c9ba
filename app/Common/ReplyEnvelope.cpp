#include "Common/ReplyEnvelope.h"

#include "os/Json.h"

bool ReplyEnvelope::isEnvelope(const nlohmann::json& reply) { return reply.is_object() && reply.contains("returnCode"); }

bool ReplyEnvelope::succeeded(const nlohmann::json& reply) {
    if (!reply.is_object()) return false;
    auto code = reply.find("returnCode");
    return code != reply.end() && code->is_string() && code->get_ref<const std::string&>() == "0";
}

std::optional<nlohmann::json> ReplyEnvelope::parse(std::string_view body) {
    auto parsed = os::Json::parse(body, kMaxValues);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed).value();
}

bool ReplyEnvelope::delivered(int status, const std::string& body) {
    if (status >= 200 && status <= 299) return true;
    auto parsed = parse(body);
    return parsed && isEnvelope(*parsed);
}

std::string ReplyEnvelope::failureMessage(const std::string& body) {
    auto parsed = parse(body);
    if (!parsed || !isEnvelope(*parsed)) return {};
    if (succeeded(*parsed)) return {};
    return os::Json::text(*parsed, "returnMsg");
}
