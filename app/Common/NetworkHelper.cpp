#include "Common/NetworkHelper.h"

#include <cstdio>

#include "Common/NetworkHelperDelegate.h"
#include "Common/ReplyEnvelope.h"
#include "Common/ServerPaths.h"
#include "os/HttpConnection.h"
#include "os/Json.h"
#include "os/OffLoop.h"
#include "os/Url.h"

std::shared_ptr<NetworkHelper> NetworkHelper::create() { return std::shared_ptr<NetworkHelper>(new NetworkHelper()); }

void NetworkHelper::obtainDataWithUrl(const std::string& url) { start(url, nullptr); }

void NetworkHelper::changeWithUrl(const std::string& url, Sent sent) {
    if (!sent) sent = [](const SendOutcome&) {};
    start(url, std::move(sent));
}

void NetworkHelper::start(const std::string& url, Sent sent) {
    std::printf("urlnormal--->%s\n", url.c_str());
    if (urlConnection_) {
        urlConnection_->cancel();
        urlConnection_.reset();
    }
    std::string escaped = os::Url::escapeAddress(url);
    std::printf("urltrans--->%s\n", escaped.c_str());
    resultData_.clear();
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
    urlConnection_ = os::HttpConnection::start(std::move(request), [self, generation](const os::HttpResponse& r) {
        if (auto helper = self.lock()) helper->finished(generation, r);
    });
}

void NetworkHelper::cancel() {
    ++generation_;
    if (urlConnection_) urlConnection_->cancel();
    urlConnection_.reset();
    resultData_.clear();
    delegate_ = nullptr;
    sent_ = nullptr;
}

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
        if (rows.empty()) return {reply, true, true, "暂无相关数据"};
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
        sent_ = nullptr;
        resultData_.clear();
        if (response.ok()) std::printf("%s\n", response.body.c_str());
        SendOutcome outcome = SendOutcome::of(response);
        if (outcome.reply.is_object()) resultDict_ = outcome.reply;
        sent(outcome);
        return;
    }
    if (response.error == os::HttpError::TooLarge) return report({nullptr, false, false, "数据格式错误"});
    if (!response.ok()) return report({nullptr, false, false, kNoConnection});
    std::printf("%s\n", response.body.c_str());
    if (response.body.size() < ReplyEnvelope::kReadAsideBytes)
        return report(evaluate(response.status, response.body, limits_));
    // A long reply is read off the loop; a cancel or a newer request meanwhile drops it.
    std::weak_ptr<NetworkHelper> self = weak_from_this();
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
    if (object) resultDict_ = std::move(report.data);
    if (delegate_)
        delegate_->receiveData(object ? resultDict_ : report.data, report.isSuccess, report.isFinishLoadingAllData,
                               report.message);
}
