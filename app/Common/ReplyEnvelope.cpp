#include "Common/ReplyEnvelope.h"

#include "os/Json.h"

bool ReplyEnvelope::isEnvelope(const nlohmann::json& reply) { return reply.is_object() && reply.contains("returnCode"); }

bool ReplyEnvelope::delivered(int status, const std::string& body) {
    if (status >= 200 && status <= 299) return true;
    auto parsed = os::Json::parse(body);
    return parsed.ok() && isEnvelope(*parsed);
}

std::string ReplyEnvelope::failureMessage(const std::string& body) {
    auto parsed = os::Json::parse(body);
    if (!parsed.ok() || !isEnvelope(*parsed)) return {};
    if (os::Json::text(*parsed, "returnCode") == "0") return {};
    return os::Json::text(*parsed, "returnMsg");
}
