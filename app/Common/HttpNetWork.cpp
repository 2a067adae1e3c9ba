/*
 * Sends one upload at a time and tells the delegate how it ended. Both submit overloads raise
 * generation_, pin the delegate in holding_ and cancel the earlier request before anything new
 * starts. send() starts the POST, and its callback carries the generation it was made under, so
 * finished() can discard the reply to an upload since replaced. A picture that yields no bytes
 * goes through failLater() instead. Both paths end in report(), which releases the delegate and
 * makes that generation stale.
 */
#include "Common/HttpNetWork.h"

#include <algorithm>
#include <cstdio>

#include "Common/HttpConmiteDelegate.h"
#include "Common/ReplyEnvelope.h"
#include "Common/ServerPaths.h"
#include "os/FileManager.h"
#include "os/HttpConnection.h"
#include "os/Json.h"
#include "os/RunLoop.h"
#include "os/Url.h"
#include "ui/Image.h"

std::shared_ptr<HttpNetWork> HttpNetWork::create() { return std::shared_ptr<HttpNetWork>(new HttpNetWork()); }

HttpNetWork::~HttpNetWork() {
    if (request_) request_->cancel();
}

void HttpNetWork::setHttpdelegate(const std::shared_ptr<HttpConmiteDelegate>& d) {
    httpdelegate_ = d;
    // While an upload runs, the strong reference must move to the new delegate too, or report()
    // would still call the old one.
    if (holding_) holding_ = d;
}

void HttpNetWork::setRequest(std::shared_ptr<os::HttpConnection> request) {
    if (request_ && request_ != request) {
        // The running upload will never report: let go of the delegate.
        request_->cancel();
        ++generation_;
        holding_.reset();
    }
    request_ = std::move(request);
}

bool HttpNetWork::confirmed(const nlohmann::json& reply) {
    return ReplyEnvelope::succeeded(reply);
}

void HttpNetWork::submit(const std::string& url, const std::shared_ptr<ui::Image>& image,
                         const std::optional<std::string>& imagPath, float percent) {
    std::shared_ptr<ui::Image> picture = image;
    if (!picture && imagPath) picture = ui::Image::imageWithContentsOfFile(*imagPath);
    image_ = picture;
    std::string escaped = os::Url::escapeUrl(url);
    std::printf(">>>>>%s\n", escaped.c_str());
    std::uint64_t generation = ++generation_;
    holding_ = httpdelegate_.lock();
    if (request_) request_->cancel();
    request_.reset();
    std::vector<std::uint8_t> jpeg;
    // The quality is a fraction whatever the parameter's name: 1.5 is clamped to 1.0, -0.2 to 0.0.
    if (picture) jpeg = picture->jpegData(std::clamp(double(percent), 0.0, 1.0));
    if (jpeg.empty()) {
        // No picture to send: never an empty body.
        std::printf("img>>>>>(none)\n");
        failLater(generation);
        return;
    }
    std::printf("img>>>>>%dx%d\n", picture->pixelWidth(), picture->pixelHeight());
    send(escaped, std::string(jpeg.begin(), jpeg.end()), kImageTimeout);
}

void HttpNetWork::submit(const std::string& url, const std::string& data) {
    image_.reset();
    std::string escaped = os::Url::escapeUrl(url);
    std::printf(">>>>>%s\n", escaped.c_str());
    ++generation_;
    holding_ = httpdelegate_.lock();
    if (request_) request_->cancel();
    request_.reset();
    send(escaped, data, kDataTimeout);
}

void HttpNetWork::send(const std::string& url, std::string body, double timeout) {
    ServerPaths::check(url, RequestKind::Change);
    os::HttpRequest req;
    req.method = os::HttpMethod::Post;
    req.url = url;
    req.body = std::move(body);
    req.timeout = timeout;
    req.maxBodyBytes = ReplyEnvelope::kRecord.maxBytes;
    // submit() has already raised generation_, so this is the number of the upload being started.
    // The weak pointer below keeps the connection from holding the helper alive.
    std::uint64_t generation = generation_;
    std::weak_ptr<HttpNetWork> self = weak_from_this();
    request_ = os::HttpConnection::start(std::move(req), [self, generation](const os::HttpResponse& r) {
        if (auto helper = self.lock()) helper->finished(generation, r);
    });
}

void HttpNetWork::failLater(std::uint64_t generation) {
    std::weak_ptr<HttpNetWork> self = weak_from_this();
    // Posted rather than called, so the delegate is not called from inside submit(); an upload
    // started in the meantime changes generation_ and silences this report.
    os::RunLoop::main().post([self, generation] {
        auto helper = self.lock();
        if (helper && helper->generation_ == generation) {
            helper->outcome_ = SendOutcome::notSent(kNoPicture);
            helper->report(false, nullptr);
        }
    });
}

void HttpNetWork::finished(std::uint64_t generation, const os::HttpResponse& response) {
    if (generation != generation_) return;
    outcome_ = SendOutcome::of(response);
    if (!response.ok())
        std::printf("upload failed: %s\n", response.message.c_str());
    else
        std::printf("2222%s\n", response.body.c_str());
    report(outcome_.taken(), outcome_.reply);
}

void HttpNetWork::report(bool ok, const nlohmann::json& reply) {
    auto keep = shared_from_this();  // the delegate may drop us
    auto delegate = holding_ ? holding_ : httpdelegate_.lock();
    // Cleared before the delegate is called: a submit() made from its callback sets holding_ and
    // generation_ anew, and nothing here may undo that.
    holding_.reset();
    ++generation_;
    if (!delegate) return;
    if (ok)
        delegate->httpConmiteSucess(reply);
    else
        delegate->httpConmiteFail(reply);
}
