/*
 * Sends HTTP requests, one at a time per helper, and hands the outcome to a callback. The get,
 * change and post methods prepare an address or body and meet in send, which replaces any running
 * connection; the completion returns through finished. An Ended callback receives data, a success
 * flag and a message, while a Sent callback receives a SendOutcome. generation_ ties a completion
 * to its request, so a new request or cancel silences the earlier one without calling its
 * callback. readWithUrl adds parsing of the reply, away from the calling loop when the reply is
 * large.
 */
#include "Common/BNetworkHelper.h"

#include "Common/ReplyEnvelope.h"

#include <algorithm>
#include <cstdio>

#include "os/HttpConnection.h"
#include "os/Json.h"
#include "os/OffLoop.h"
#include "os/Url.h"
#include "ui/Image.h"

// The helper must be owned by a shared_ptr, because send and the read path depend on
// weak_from_this().
std::shared_ptr<BNetworkHelper> BNetworkHelper::create() { return std::shared_ptr<BNetworkHelper>(new BNetworkHelper()); }

std::string BNetworkHelper::buildUrl(const std::string& url, const Parameters& parameters) {
    std::string out = url;
    // An address that already has a query is extended: "a?x=1" with k = v becomes "a?x=1&k=v",
    // while plain "a" becomes "a?k=v".
    bool hasQuery = out.find('?') != std::string::npos;
    for (const auto& [key, value] : parameters) {
        out += hasQuery ? "&" : "?";
        hasQuery = true;
        out += os::Url::escapeQueryValue(key);
        out += "=";
        out += os::Url::escapeQueryValue(value);
    }
    return os::Url::escapeAddress(out);
}

std::string BNetworkHelper::loggedUrl(const std::string& url, const Parameters& parameters) const {
    // Masking works on a copy, so the log line hides the values while the request still carries
    // them.
    Parameters shown = parameters;
    for (auto& [key, value] : shown)
        if (std::find(secretKeys_.begin(), secretKeys_.end(), key) != secretKeys_.end()) value = kMasked;
    return buildUrl(url, shown);
}

std::string BNetworkHelper::imageUrl(const std::string& url, const nlohmann::json& jsonParameters) {
    // Compact JSON: no layout white space, the values' own spaces kept.
    return os::Url::escapeAddress(url + os::Url::escapeQueryValue(os::Json::dump(jsonParameters)));
}

void BNetworkHelper::getWithUrl(const std::string& url, const Parameters& parameters, double timeOutInterval,
                                Ended ended) {
    std::printf("urltrans--->%s\n", loggedUrl(url, parameters).c_str());
    send(buildUrl(url, parameters), 0, {}, {}, timeOutInterval, std::move(ended), nullptr, RequestKind::Read);
}

void BNetworkHelper::changeWithUrl(const std::string& url, const Parameters& parameters, double timeOutInterval,
                                   Sent sent) {
    std::printf("urltrans--->%s\n", loggedUrl(url, parameters).c_str());
    send(buildUrl(url, parameters), 0, {}, {}, timeOutInterval, nullptr, std::move(sent), RequestKind::Change);
}

void BNetworkHelper::postChangeWithUrl(const std::string& url, const std::string& body, double timeOutInterval,
                                       Sent sent) {
    std::printf("urlnormal--->%s\n", url.c_str());
    send(url, 1, body, {}, timeOutInterval, nullptr, std::move(sent), RequestKind::Change);
}

void BNetworkHelper::readWithUrl(const std::string& url, const Parameters& parameters, double timeOutInterval,
                                 Read read) {
    std::weak_ptr<BNetworkHelper> self = weak_from_this();
    getWithUrl(url, parameters, timeOutInterval,
               [self, read = std::move(read)](const std::optional<std::string>& data, bool ok,
                                              const std::string& message) {
                   // finished has just matched the generation when this runs, so the current value
                   // belongs to this reply.
                   if (auto helper = self.lock()) helper->readFinished(helper->generation_, read, data, ok, message);
               });
}

void BNetworkHelper::readFinished(std::uint64_t generation, Read read, const std::optional<std::string>& data, bool ok,
                                  const std::string& message) {
    // Failures skip parsing: the callback gets no parsed reply, along with the original flag and
    // message.
    if (!ok || !data) return read(data, std::nullopt, ok, message);
    if (data->size() < ReplyEnvelope::kReadAsideBytes) return read(data, ReplyEnvelope::parse(*data), ok, message);
    std::weak_ptr<BNetworkHelper> self = weak_from_this();
    using Parsed = std::optional<nlohmann::json>;
    // The text is copied for the parser because data is a reference that may end with this call;
    // the second lambda keeps its own copy for the callback.
    os::OffLoop::run<Parsed>([text = *data] { return ReplyEnvelope::parse(text); },
                             [self, generation, read = std::move(read), data, message](Parsed& reply) {
                                 auto helper = self.lock();
                                 // A new request or a cancel during the parse changes the
                                 // generation, and the late result is then dropped without calling
                                 // read.
                                 if (!helper || helper->generation_ != generation) return;
                                 read(data, std::move(reply), true, message);
                             });
}

void BNetworkHelper::postWithUrl(const std::string& url, const std::string& parameter, double timeOutInterval,
                                 Ended ended) {
    std::printf("urlnormal--->%s\n", url.c_str());
    send(url, 1, parameter, {}, timeOutInterval, std::move(ended), nullptr, RequestKind::Change);
}

void BNetworkHelper::postWithUrl(const std::string& url, const Parameters& parameters, double timeOutInterval,
                                 Ended ended) {
    std::string body;
    for (const auto& [key, value] : parameters) {
        // The separator goes in front of every pair but the first, so two pairs give "a=1&b=2".
        if (!body.empty()) body += "&";
        body += os::Url::escapeQueryValue(key) + "=" + os::Url::escapeQueryValue(value);
    }
    send(os::Url::escapeAddress(url), 1, body, "application/x-www-form-urlencoded; charset=utf-8", timeOutInterval,
         std::move(ended), nullptr, RequestKind::Change);
}

void BNetworkHelper::postSingleImageWithUrl(const std::string& url, const nlohmann::json& jsonParameters,
                                            const ui::Image& image, double timeOutInterval, Sent sent) {
    std::string address = imageUrl(url, jsonParameters);
    auto png = image.pngData();
    std::string body(png.begin(), png.end());
    std::printf("%s------%zu\n", address.c_str(), body.size());
    // finished picks its branch by whether sent_ is set, so an empty callback is replaced by one
    // that does nothing.
    send(address, 1, std::move(body), "binary/octet-stream", timeOutInterval, nullptr,
         sent ? std::move(sent) : Sent([](const SendOutcome&) {}), RequestKind::Change);
}

void BNetworkHelper::send(const std::string& url, int method, std::string body, std::string contentType,
                          double timeout, Ended ended, Sent sent, RequestKind kind) {
    ServerPaths::check(url, kind);
    // The callbacks of a request still running are overwritten here and will not be called.
    ended_ = std::move(ended);
    sent_ = std::move(sent);
    if (urlConnection_) {
        urlConnection_->cancel();
        urlConnection_.reset();
    }
    resultData_.clear();
    os::HttpRequest request;
    request.method = method == 0 ? os::HttpMethod::Get : os::HttpMethod::Post;
    request.url = url;
    request.body = std::move(body);
    request.contentType = std::move(contentType);
    request.timeout = timeout;
    request.maxBodyBytes = limits_.maxBytes;
    // Reads alone may be repeated; a change that is sent twice could take effect twice on the
    // server.
    request.mayRepeat = kind == RequestKind::Read;
    // The callback keeps this number by value and holds the helper weakly, so a pending request
    // neither keeps the helper alive nor passes for a later one.
    std::uint64_t generation = ++generation_;
    std::weak_ptr<BNetworkHelper> self = weak_from_this();
    urlConnection_ = os::HttpConnection::start(std::move(request), [self, generation](const os::HttpResponse& r) {
        if (auto helper = self.lock()) helper->finished(generation, r);
    });
}

void BNetworkHelper::finished(std::uint64_t generation, const os::HttpResponse& response) {
    // Drops completions of requests that have since been replaced or cancelled.
    if (generation != generation_) return;
    // The callback is moved out and the member cleared before the call, so a request started from
    // inside the callback can store its own without it being erased afterwards.
    if (Sent sent = std::move(sent_)) {
        sent_ = nullptr;
        urlConnection_.reset();
        SendOutcome outcome = SendOutcome::of(response);
        if (response.ok()) resultData_ = response.body;
        sent(outcome);
        return;
    }
    Ended ended = std::move(ended_);
    ended_ = nullptr;
    if (!ended) return;
    // This branch covers failed exchanges; a response that arrived but that ReplyEnvelope does not
    // count as delivered is handled below, with a different message.
    if (!response.ok()) {
        urlConnection_.reset();
        // A reply past its kind's size came whole enough to be refused: it is not the network's fault.
        ended(std::nullopt, false, response.error == os::HttpError::TooLarge ? "获取数据失败" : kNoConnection);
        return;
    }
    if (!ReplyEnvelope::delivered(response.status, response.body)) {
        urlConnection_.reset();
        std::printf("HTTP status %d\n", response.status);
        ended(std::nullopt, false, "获取数据失败");
        return;
    }
    resultData_ = response.body;
    ended(resultData_, true, "获取数据成功");
}

void BNetworkHelper::cancel() {
    canceled_ = true;
    // Raised before the connection is cancelled, so a completion set off by the cancelling no
    // longer matches. Neither callback is called.
    ++generation_;
    ended_ = nullptr;
    sent_ = nullptr;
    if (urlConnection_) urlConnection_->cancel();
    urlConnection_.reset();
    resultData_.clear();
}
