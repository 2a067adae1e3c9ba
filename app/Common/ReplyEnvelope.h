#pragma once
#include <string>

#include <nlohmann/json.hpp>

// The platform server's reply envelope: a JSON object with "returnCode"
// ("0" success) and, on failure, "returnMsg". The envelope decides a reply,
// whatever the HTTP status; a non-2xx reply that carries none (an HTML error
// page, a proxy's answer) is a failure of the transport.
class ReplyEnvelope {
public:
    // Whether the value is an envelope (an object with "returnCode").
    static bool isEnvelope(const nlohmann::json& reply);
    // Whether a complete reply goes to its caller: any 2xx reply, and a
    // reply of another status whose body is an envelope.
    static bool delivered(int status, const std::string& body);
    // The envelope's "returnMsg" of a failure (empty when it has none).
    static std::string failureMessage(const std::string& body);
};
