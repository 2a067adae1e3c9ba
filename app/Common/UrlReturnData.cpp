/*
 * Sends one read request at a time and hands its reply to a delegate. The public loading calls
 * escape an address and go through load, which cancels a request still running; finished then
 * reports success or failure. A generation number ties each reply to the load that asked for it.
 */
#include "Common/UrlReturnData.h"

#include <cstdio>

#include "Common/UrlReturnDataDelegate.h"
#include "Model/StaticModel.h"
#include "Common/ReplyEnvelope.h"
#include "Common/ServerPaths.h"
#include "os/HttpConnection.h"
#include "os/Json.h"
#include "os/Url.h"

std::shared_ptr<UrlReturnData> UrlReturnData::initWithURLDelegate(std::shared_ptr<UrlReturnDataDelegate> delegate) {
    auto u = std::shared_ptr<UrlReturnData>(new UrlReturnData());
    u->delegate_ = std::move(delegate);
    return u;
}

UrlReturnData::~UrlReturnData() {
    if (conn_) conn_->cancel();
}

std::string UrlReturnData::fixedAddress() {
    return StaticModel::getServiceIP() +
           "Login/?info={UserPhone:13800000000,PhoneIme:1,PhoneBrand:Apple,PhoneModel:Iphone,CpuInfo: re,"
           "Resolution:960*640}";
}

void UrlReturnData::goNetWork(const std::string& url) { load(os::Url::escapeUrl(url)); }

void UrlReturnData::obtainData(const nlohmann::json&) { getData(); }

void UrlReturnData::getData() { load(os::Url::escapeUrl(fixedAddress())); }

void UrlReturnData::load(const std::string& escapedUrl) {
    if (conn_) conn_->cancel();
    data_.clear();
    // A reply to an earlier load that still arrives carries an older number, and finished drops
    // it.
    std::uint64_t generation = ++generation_;
    // Weak, so a pending request does not keep the loader alive; the destructor cancels it
    // instead.
    std::weak_ptr<UrlReturnData> self = weak_from_this();
    ServerPaths::check(escapedUrl, RequestKind::Read);
    os::HttpRequest request;
    request.url = escapedUrl;
    request.mayRepeat = true;  // a login stage: a read
    request.timeout = kTimeout;
    request.maxBodyBytes = ReplyEnvelope::kRecord.maxBytes;
    conn_ = os::HttpConnection::start(std::move(request), [self, generation](const os::HttpResponse& r) {
        if (auto u = self.lock()) u->finished(generation, r);
    });
}

void UrlReturnData::finished(std::uint64_t generation, const os::HttpResponse& response) {
    if (generation != generation_) return;
    auto keep = shared_from_this();
    conn_.reset();
    // A copy, so a setDelegate call made during the report cannot destroy the delegate while it
    // runs.
    auto delegate = delegate_;
    if (!response.ok() || !ReplyEnvelope::delivered(response.status, response.body)) {
        std::printf("网络连接出错:%s\n", response.ok() ? std::to_string(response.status).c_str() : response.message.c_str());
        if (delegate) delegate->fail("失败");
        return;
    }
    data_ = response.body;
    std::printf("服务器的数据已经接收完毕\n%s\n", data_.c_str());
    auto parsed = ReplyEnvelope::parse(data_);
    // A body that does not parse still counts as success and goes out as a JSON string.
    if (delegate) delegate->success(parsed ? std::move(*parsed) : nlohmann::json(data_));
}
