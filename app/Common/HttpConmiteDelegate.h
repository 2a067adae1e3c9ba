#pragma once
#include <nlohmann/json.hpp>

// What an upload of HttpNetWork reports; both operations are optional.
class HttpConmiteDelegate {
public:
    virtual ~HttpConmiteDelegate() = default;
    // The upload was accepted: the reply parsed as JSON (null when it is not JSON).
    virtual void httpConmiteSucess(const nlohmann::json& reply) {}
    // The upload failed: no network, time-out, a non-2xx reply, an envelope
    // whose "returnCode" is not "0", or a photo that could not be read. The
    // reply parsed as JSON when there was one, else null.
    virtual void httpConmiteFail(const nlohmann::json& reply) {}
};
