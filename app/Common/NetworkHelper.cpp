/*
 * Runs one request at a time and gives its result to the delegate for a read, or to the `sent`
 * callback for a change. start() serves both, and finished() tells them apart by whether sent_ is
 * set. A read's reply goes through evaluate(), on the loop when short and off it when long, and
 * then to report(). start() and cancel() raise the generation number, which is compared again on
 * each return to the loop, so late results of a replaced request are dropped.
 */
#include "Common/NetworkHelper.h"

#include <cstdio>
#include <string_view>

#include "Common/NetworkHelperDelegate.h"
#include "Common/ReplyEnvelope.h"
#include "Common/ServerPaths.h"
#include "os/HttpConnection.h"
#include "os/Json.h"
#include "os/OffLoop.h"
#include "os/Url.h"

namespace {

// What the console shows of a request: its path without the query (which
// may carry a whole report) and what came back, never the body.
void logNetworkHelperReply(const std::string& url, const os::HttpResponse& response) {
    // An address with the path /a/b and the query x=1 is shown as /a/b, and a bare host as /.
    std::string_view path = url;
    if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
        path.remove_prefix(scheme + 3);
        auto slash = path.find('/');
        path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
    }
    path = path.substr(0, path.find_first_of("?#"));
    // A string_view has no closing NUL, so the length is passed to printf along with the pointer.
    if (response.ok())
        std::printf("GET %.*s -> %d, %zu bytes\n", int(path.size()), path.data(), response.status, response.body.size());
    else
        std::printf("GET %.*s -> failed: %s\n", int(path.size()), path.data(), response.message.c_str());
}

}  // namespace

std::shared_ptr<NetworkHelper> NetworkHelper::create() { return std::shared_ptr<NetworkHelper>(new NetworkHelper()); }

void NetworkHelper::obtainDataWithUrl(const std::string& url) { start(url, nullptr); }

void NetworkHelper::changeWithUrl(const std::string& url, Sent sent) {
    // start() takes an empty callback for a read, so a change without one gets a callback that
    // does nothing.
    if (!sent) sent = [](const SendOutcome&) {};
    start(url, std::move(sent));
}

void NetworkHelper::start(const std::string& url, Sent sent) {
    if (urlConnection_) {
        urlConnection_->cancel();
        urlConnection_.reset();
    }
    std::string escaped = os::Url::escapeAddress(url);
    resultData_.clear();
    // Read before the move below, which may leave `sent` empty.
    const bool change = sent != nullptr;
    sent_ = std::move(sent);
    ServerPaths::check(url, change ? RequestKind::Change : RequestKind::Read);
    std::uint64_t generation = ++generation_;
    std::weak_ptr<NetworkHelper> self = weak_from_this();
    os::HttpRequest request;
    request.url = escaped;
    request.timeout = kTimeout;
    request.maxBodyBytes = limits_.maxBytes;
    request.mayRepeat = !change;
    urlConnection_ = os::HttpConnection::start(std::move(request), [self, generation, escaped](const os::HttpResponse& r) {
        // Logged before the helper and the generation are checked, so the console also shows a
        // reply that is then dropped.
        logNetworkHelperReply(escaped, r);
        if (auto helper = self.lock()) helper->finished(generation, r);
    });
}

void NetworkHelper::cancel() {
    // Also drops a long reply that is still being read off the loop, which cancelling the
    // connection cannot stop.
    ++generation_;
    if (urlConnection_) urlConnection_->cancel();
    urlConnection_.reset();
    resultData_.clear();
    // The delegate must be set again before a later read can be reported.
    delegate_ = nullptr;
    sent_ = nullptr;
}

// Works on its arguments alone and touches no helper, so finished() can also run it off the loop.
NetworkHelper::Report NetworkHelper::evaluate(int status, const std::string& body,
                                              const ReplyEnvelope::Limits& limits) {
    if (!ReplyEnvelope::delivered(status, body)) return {nullptr, false, false, "获取数据失败"};
    auto parsed = ReplyEnvelope::parse(body);
    if (!parsed || !parsed->is_object() || !ReplyEnvelope::rowsWithin(os::Json::value(*parsed, "returnStatus"), limits))
        return {nullptr, false, false, "数据格式错误"};
    const nlohmann::json& reply = *parsed;
    if (ReplyEnvelope::succeeded(reply)) {
        const auto& rows = os::Json::value(reply, "returnStatus");
        if (!rows.is_array()) return {reply, true, false, "成功"};
        // Handled apart, since 0 % 10 would say that more pages may follow.
        if (rows.empty()) return {reply, true, true, "暂无相关数据"};
        // 10 or 20 rows mean another page may follow; 7 or 23 rows mean the list has ended.
        return {reply, true, rows.size() % 10 != 0, "成功"};
    }
    if (os::Json::has(reply, "returnMsg")) return {reply, false, false, os::Json::text(reply, "returnMsg")};
    return {reply, false, false, "连接接服务器故障"};
}

void NetworkHelper::finished(std::uint64_t generation, const os::HttpResponse& response) {
    if (generation != generation_) return;
    urlConnection_.reset();
    if (Sent sent = std::move(sent_)) {
        auto self = shared_from_this();  // the sender may drop us
        // A moved-from std::function need not be empty. It is cleared before the call, so a change
        // that the callback starts on this helper keeps its own sent_.
        sent_ = nullptr;
        resultData_.clear();
        SendOutcome outcome = SendOutcome::of(response);
        if (outcome.reply.is_object()) resultDict_ = outcome.reply;
        sent(outcome);
        return;
    }
    // Tested before ok(), so a reply past the byte cap is told as a format error and not as a
    // missing connection.
    if (response.error == os::HttpError::TooLarge) return report({nullptr, false, false, "数据格式错误"});
    if (!response.ok()) return report({nullptr, false, false, kNoConnection});
    if (response.body.size() < ReplyEnvelope::kReadAsideBytes)
        return report(evaluate(response.status, response.body, limits_));
    // A long reply is read off the loop; a cancel or a newer request meanwhile drops it.
    std::weak_ptr<NetworkHelper> self = weak_from_this();
    // Status, body and limits are copied into the task, since the response is only borrowed for
    // this call and the helper may be gone before the task ends.
    os::OffLoop::run<Report>(
        [status = response.status, body = response.body, limits = limits_] { return evaluate(status, body, limits); },
        [self, generation](Report& r) {
            auto helper = self.lock();
            if (helper && generation == helper->generation_) helper->report(std::move(r));
        });
}

void NetworkHelper::report(Report report) {
    auto self = shared_from_this();  // the delegate may drop us
    resultData_.clear();
    // A reply object is kept as the helper's result and handed over as it (no copy of a long list).
    const bool object = report.data.is_object();
    // The delegate then gets a reference to resultDict_ itself, so takeResult() called during
    // receiveData() also makes its `data` null.
    if (object) resultDict_ = std::move(report.data);
    if (delegate_)
        delegate_->receiveData(object ? resultDict_ : report.data, report.isSuccess, report.isFinishLoadingAllData,
                               report.message);
}
