/*
 * Posts one picture as a request body and gives the delegate the outcome. commitDataWithUrl()
 * turns a path or a picture into bytes and starts the connection; finished() judges the answer by
 * NetworkHelper's rules, and report() clears the request before it calls the delegate. A new
 * upload, a cancel and a report each raise the generation number, so a callback of an earlier
 * request no longer matches and is dropped. Callbacks hold the helper weakly and do not keep it
 * alive.
 */
#include "Common/NetworkFileHelper.h"

#include <cstdio>

#include "Common/NetworkHelper.h"
#include "Common/NetworkHelperDelegate.h"
#include "Common/ReplyEnvelope.h"
#include "Common/ServerPaths.h"
#include "os/HttpConnection.h"
#include "os/RunLoop.h"
#include "os/Url.h"
#include "ui/Image.h"

std::shared_ptr<NetworkFileHelper> NetworkFileHelper::create() {
    return std::shared_ptr<NetworkFileHelper>(new NetworkFileHelper());
}

NetworkFileHelper::~NetworkFileHelper() {
    if (urlConnection_) urlConnection_->cancel();
}

void NetworkFileHelper::commitDataWithUrl(const std::string& url, const File& file) {
    std::printf("urlnormal--->%s\n", url.c_str());
    std::string escaped = os::Url::escapeAddress(url);
    std::printf("urltrans--->%s\n", escaped.c_str());
    if (urlConnection_) urlConnection_->cancel();
    urlConnection_.reset();
    resultData_.clear();
    std::uint64_t generation = ++generation_;
    std::weak_ptr<NetworkFileHelper> self = weak_from_this();

    // Stays null for an empty `file` or a null picture pointer, which then ends in the read
    // failure below.
    std::shared_ptr<ui::Image> picture;
    if (auto* path = std::get_if<std::string>(&file)) {
        std::printf("here----string\n");
        picture = ui::Image::imageWithContentsOfFile(*path);
    } else if (auto* image = std::get_if<std::shared_ptr<ui::Image>>(&file)) {
        std::printf("here----UIImage\n");
        picture = *image;
    }
    std::vector<std::uint8_t> body;
    if (picture) {
        body = picture->pngData();
        if (body.empty()) body = picture->jpegData(1.0);
    }
    if (body.empty()) {
        // Posted, so the delegate is not called from inside commitDataWithUrl(); a cancel or
        // another upload before it runs drops the report.
        os::RunLoop::main().post([self, generation] {
            auto helper = self.lock();
            if (helper && helper->generation_ == generation) helper->report(nullptr, false, "图片读取失败");
        });
        return;
    }
    ServerPaths::check(url, RequestKind::Change);
    os::HttpRequest req;
    req.method = os::HttpMethod::Post;
    req.url = escaped;
    req.body.assign(body.begin(), body.end());
    req.timeout = kTimeout;
    req.maxBodyBytes = ReplyEnvelope::kRecord.maxBytes;
    urlConnection_ = os::HttpConnection::start(std::move(req), [self, generation](const os::HttpResponse& r) {
        if (auto helper = self.lock()) helper->finished(generation, r);
    });
}

void NetworkFileHelper::cancel() {
    ++generation_;
    if (urlConnection_) urlConnection_->cancel();
    urlConnection_.reset();
    resultData_.clear();
}

void NetworkFileHelper::finished(std::uint64_t generation, const os::HttpResponse& response) {
    if (generation != generation_) return;
    if (!response.ok()) {
        // Past a record's bytes the reply is refused unread, as NetworkHelper does.
        report(nullptr, false, response.error == os::HttpError::TooLarge ? "数据格式错误" : "网络链接错误");
        return;
    }
    std::printf("%s\n", response.body.c_str());
    auto r = NetworkHelper::evaluate(response.status, response.body);
    // A reply without an object leaves the result of an earlier request in place.
    if (r.data.is_object()) resultDict_ = r.data;
    // A success is told as "成功" here, even where evaluate() words it otherwise, as for an empty
    // list.
    report(r.data, r.isSuccess, r.isSuccess ? "成功" : r.message);
}

void NetworkFileHelper::report(const nlohmann::json& data, bool ok, const std::string& message) {
    // The delegate may let go of the last owner during the call; this keeps the helper alive until
    // the end.
    auto keep = shared_from_this();
    // The request is closed before the delegate runs, so an upload started from receiveData() is
    // not wiped by this cleanup.
    ++generation_;
    urlConnection_.reset();
    resultData_.clear();
    if (delegate_) delegate_->receiveData(data, ok, false, message);
}
