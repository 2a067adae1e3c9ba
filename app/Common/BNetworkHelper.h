#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/ReplyEnvelope.h"
#include "Common/SendOutcome.h"
#include "Common/ServerPaths.h"

namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os
namespace ui {
class Image;
}

// Block-based GET and POST: one request at a time, completing on the run loop
// with the reply bytes (or nothing), a success flag and a message. A reply
// with a non-2xx status is a failure, and so is one past the byte cap of its
// kind ("获取数据失败"; the transfer stops there). Keep the helper while its
// request runs; a dropped helper completes nothing.
class BNetworkHelper : public std::enable_shared_from_this<BNetworkHelper> {
public:
    // Query parameters in the order they are appended.
    using Parameters = std::vector<std::pair<std::string, std::string>>;
    using Ended = std::function<void(const std::optional<std::string>& data, bool ok, const std::string& message)>;

    static std::shared_ptr<BNetworkHelper> create();

    // The message of a request that got no answer (no connection, a time-out,
    // the connection cut); any other failure came with one.
    static constexpr const char* kNoConnection = "网络连接错误";

    // The address with the parameters appended (each key and value escaped as
    // a URL component; "?" before the first unless the address already holds
    // one, "&" otherwise), trimmed and escaped as a whole.
    static std::string buildUrl(const std::string& url, const Parameters& parameters);

    // A read (a list, a detail, a login stage): it may go twice (kept
    // connections, os::HttpRequest::mayRepeat) and follows redirects.
    void getWithUrl(const std::string& url, const Parameters& parameters, double timeOutInterval, Ended ended);

    // Changes (ServerPaths): each goes once, on a connection of its own, and
    // ends in one call of `sent` with its outcome (SendOutcome).
    using Sent = std::function<void(const SendOutcome&)>;
    // A GET that changes the server (the address built as getWithUrl's).
    void changeWithUrl(const std::string& url, const Parameters& parameters, double timeOutInterval, Sent sent);
    // A POST of one text body; the address is used as it is.
    void postChangeWithUrl(const std::string& url, const std::string& body, double timeOutInterval, Sent sent);
    // The same GET with its reply read as well: `reply` is the text parsed
    // by ReplyEnvelope::parse (nothing when it is no JSON, or on a failure).
    // A long reply is parsed off the loop and handed back whole
    // (ReplyEnvelope::kReadAsideBytes); a cancel or a newer request on the
    // helper meanwhile drops it, so it still completes once at most.
    using Read = std::function<void(const std::optional<std::string>& data, std::optional<nlohmann::json> reply,
                                    bool ok, const std::string& message)>;
    void readWithUrl(const std::string& url, const Parameters& parameters, double timeOutInterval, Read read);
    // Parameters whose values the console never shows (a password): the
    // logged address carries kMasked in their place; the request is unchanged.
    static constexpr const char* kMasked = "******";
    void setSecretParameters(std::vector<std::string> keys) { secretKeys_ = std::move(keys); }
    // The address as the console shows it.
    std::string loggedUrl(const std::string& url, const Parameters& parameters) const;
    // POST of one text body; the address is used as it is. A POST goes once,
    // as a change: a sender that needs its outcome uses postChangeWithUrl.
    void postWithUrl(const std::string& url, const std::string& parameter, double timeOutInterval, Ended ended);
    // Form POST: the pairs as an urlencoded body to the address (goes once).
    void postWithUrl(const std::string& url, const Parameters& parameters, double timeOutInterval, Ended ended);
    // POST of the image as PNG, a change; the map goes up as compact JSON,
    // escaped as one value, right after the address (which ends in "name=").
    void postSingleImageWithUrl(const std::string& url, const nlohmann::json& jsonParameters,
                                const ui::Image& image, double timeOutInterval, Sent sent);
    // The address postSingleImageWithUrl sends to.
    static std::string imageUrl(const std::string& url, const nlohmann::json& jsonParameters);

    // Stops the running request; it completes nothing.
    void cancel();

    // The kind of reply the next requests take (a record's unless set).
    void setReplyLimits(const ReplyEnvelope::Limits& limits) { limits_ = limits; }
    const ReplyEnvelope::Limits& replyLimits() const { return limits_; }

    bool canceled() const { return canceled_; }
    const std::shared_ptr<os::HttpConnection>& urlConnection() const { return urlConnection_; }
    const std::string& resultData() const { return resultData_; }

private:
    BNetworkHelper() = default;
    void send(const std::string& url, int method, std::string body, std::string contentType,
              double timeout, Ended ended, Sent sent, RequestKind kind);
    void finished(std::uint64_t generation, const os::HttpResponse& response);
    void readFinished(std::uint64_t generation, Read read, const std::optional<std::string>& data, bool ok,
                      const std::string& message);

    bool canceled_ = false;
    std::shared_ptr<os::HttpConnection> urlConnection_;
    std::string resultData_;
    Ended ended_;
    Sent sent_;
    std::uint64_t generation_ = 0;
    std::vector<std::string> secretKeys_;
    ReplyEnvelope::Limits limits_ = ReplyEnvelope::kRecord;
};
