#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Common/SendOutcome.h"

class HttpConmiteDelegate;
namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os
namespace ui {
class Image;
}

// Upload of one JPEG picture or one raw body as a POST, reported to the
// delegate on the run loop. The helper keeps its delegate alive while an
// upload is on its way (so a screen that is left still hears the result),
// and only then: at rest it holds it weakly, so a screen owning the helper
// does not keep itself alive. Dropping the helper cancels its upload.
// Every upload changes the server, so each goes once, on a connection of
// its own (an os::HttpRequest never marked mayRepeat): a connection lost
// after it went is no answer (an unknown outcome), never a second upload.
// The delegate hears success for a taken upload, failure otherwise; the
// outcome itself (taken, refused, unknown) is outcome().
class HttpNetWork : public std::enable_shared_from_this<HttpNetWork> {
public:
    static constexpr double kImageTimeout = 60.0;
    static constexpr double kDataTimeout = 30.0;
    // Why a picture upload was refused before it left: no picture could be had.
    static constexpr const char* kNoPicture = "图片读取失败";

    static std::shared_ptr<HttpNetWork> create();
    ~HttpNetWork();

    // POST of the picture (or, without one, of the picture read from the
    // file) as JPEG at the quality (0-1). The address is escaped as a whole.
    // Without a picture nothing is sent: a refusal of its own
    // (SendOutcome::notSent, kNoPicture), reported on the run loop.
    void submit(const std::string& url, const std::shared_ptr<ui::Image>& image,
                const std::optional<std::string>& imagPath, float percent);
    // POST of a raw body.
    void submit(const std::string& url, const std::string& data);

    // Whether the server answered the upload just reported (a complete reply,
    // readable or not, or one past its size), as against no answer at all (no
    // connection, a time-out, the connection cut): read in the delegate's calls.
    bool answered() const { return outcome_.answered; }
    // The outcome of the upload just reported (SendOutcome), read in the
    // delegate's calls.
    const SendOutcome& outcome() const { return outcome_; }

    std::shared_ptr<HttpConmiteDelegate> httpdelegate() const { return httpdelegate_.lock(); }
    void setHttpdelegate(const std::shared_ptr<HttpConmiteDelegate>& d);
    const std::shared_ptr<os::HttpConnection>& request() const { return request_; }
    void setRequest(std::shared_ptr<os::HttpConnection> request);
    const std::shared_ptr<ui::Image>& image() const { return image_; }

    // Only a reply envelope with code "0" counts as accepted, whatever the
    // status: a 2xx reply that is not one (an empty body, a portal's or a
    // proxy's HTML page) fails, and the upload stays to be sent again.
    static bool confirmed(const nlohmann::json& reply);

private:
    HttpNetWork() = default;
    void send(const std::string& url, std::string body, double timeout);
    void finished(std::uint64_t generation, const os::HttpResponse& response);
    void failLater(std::uint64_t generation);
    void report(bool ok, const nlohmann::json& reply);

    std::shared_ptr<ui::Image> image_;
    std::shared_ptr<os::HttpConnection> request_;
    std::weak_ptr<HttpConmiteDelegate> httpdelegate_;
    std::shared_ptr<HttpConmiteDelegate> holding_;  // while an upload runs
    std::uint64_t generation_ = 0;
    SendOutcome outcome_;
};
