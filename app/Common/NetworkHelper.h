#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "Common/ReplyEnvelope.h"
#include "Common/SendOutcome.h"

class NetworkHelperDelegate;
namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os

// Delegate-based GET that reads the reply envelope and tells whether more
// list pages may follow (pages of 10 rows). Exactly one report per request,
// on the loop; a long reply is read off it (ReplyEnvelope::kReadAsideBytes).
// A reply past the byte or row cap of its kind reads as no JSON
// ("数据格式错误"), and the transfer stops at the byte cap.
class NetworkHelper : public std::enable_shared_from_this<NetworkHelper> {
public:
    static constexpr double kTimeout = 40.0;
    // The message of a request that got no answer (no connection, a time-out,
    // the connection cut): what it did on the server is unknown.
    static constexpr const char* kNoConnection = "网络链接错误";
    static std::shared_ptr<NetworkHelper> create();

    NetworkHelperDelegate* delegate() const { return delegate_; }
    void setDelegate(NetworkHelperDelegate* d) { delegate_ = d; }

    // A read (a list, a detail): it may go twice (kept connections,
    // os::HttpRequest::mayRepeat) and follows redirects; reported to the delegate.
    void obtainDataWithUrl(const std::string& url);
    // A change (ServerPaths): it goes once, on a connection of its own, and
    // ends in one call of `sent` with its outcome; the delegate hears nothing.
    using Sent = std::function<void(const SendOutcome&)>;
    void changeWithUrl(const std::string& url, Sent sent);
    // The kind of reply the next requests take (a record's unless set).
    void setReplyLimits(const ReplyEnvelope::Limits& limits) { limits_ = limits; }
    // Stops the running request and forgets the delegate: nothing is reported.
    void cancel();

    const std::shared_ptr<os::HttpConnection>& urlConnection() const { return urlConnection_; }
    const std::string& resultData() const { return resultData_; }
    const nlohmann::json& resultDict() const { return resultDict_; }
    // The reply object handed over (null after): a delegate that keeps a long
    // list takes it without a copy, and may let it go off the loop.
    nlohmann::json takeResult() { return std::exchange(resultDict_, nullptr); }

    // The report for a complete reply (status and body), as given to the delegate.
    struct Report {
        nlohmann::json data;
        bool isSuccess = false;
        bool isFinishLoadingAllData = false;
        std::string message;
    };
    static Report evaluate(int status, const std::string& body,
                           const ReplyEnvelope::Limits& limits = ReplyEnvelope::kRecord);

private:
    NetworkHelper() = default;
    void start(const std::string& url, Sent sent);
    void finished(std::uint64_t generation, const os::HttpResponse& response);
    void report(Report report);

    NetworkHelperDelegate* delegate_ = nullptr;
    std::shared_ptr<os::HttpConnection> urlConnection_;
    std::string resultData_;
    nlohmann::json resultDict_;
    std::uint64_t generation_ = 0;
    ReplyEnvelope::Limits limits_ = ReplyEnvelope::kRecord;
    Sent sent_;  // the running change's
};
