/*
 * Runs one request at a time and reports its result to a delegate. beginLoad cancels the held
 * connection and numbers the new load. The reply reaches finished, which drops it if a newer load
 * has begun.
 */
#include "Common/User_NETWORK.h"

#include <cstdio>

#include "Common/User_NETWORK_Delegate.h"
#include "Common/ReplyEnvelope.h"
#include "os/HttpConnection.h"
#include "os/Json.h"
#include "os/Url.h"

std::shared_ptr<User_NETWORK> User_NETWORK::initWithURLDelegate(User_NETWORK_Delegate* delegate) {
    auto n = std::shared_ptr<User_NETWORK>(new User_NETWORK());
    n->delegate_ = delegate;
    return n;
}

User_NETWORK::~User_NETWORK() {
    if (conn_) conn_->cancel();
}

void User_NETWORK::beginLoad(const std::string& url) {
    if (conn_) conn_->cancel();
    data_.clear();
    std::uint64_t generation = ++generation_;
    // Weak, so a pending request does not keep the object alive.
    std::weak_ptr<User_NETWORK> self = weak_from_this();
    os::HttpRequest request;
    request.url = os::Url::escapeUrl(url);
    request.timeout = kTimeout;
    request.maxBodyBytes = ReplyEnvelope::kRecord.maxBytes;
    conn_ = os::HttpConnection::start(std::move(request), [self, generation](const os::HttpResponse& r) {
        if (auto n = self.lock()) n->finished(generation, r);
    });
}

void User_NETWORK::finished(std::uint64_t generation, const os::HttpResponse& response) {
    // With generation_ at 2, a late reply to load 1 ends here.
    if (generation != generation_) return;
    // The delegate may drop the last reference inside its callback; this one keeps the members
    // valid until return.
    auto keep = shared_from_this();
    conn_.reset();
    if (!response.ok()) {
        std::printf("网络连接出错:%s\n", response.message.c_str());
        if (delegate_) delegate_->receivedData(dictionary_, dataType_, false);
        return;
    }
    data_ = response.body;
    std::printf("服务器的数据已经接收完毕\n");
    dictionary_ = ReplyEnvelope::parse(data_).value_or(nlohmann::json());
    bool ok = ReplyEnvelope::succeeded(dictionary_);
    if (delegate_) delegate_->receivedData(dictionary_, dataType_, ok);
}
