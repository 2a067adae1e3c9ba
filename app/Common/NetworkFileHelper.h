#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

class NetworkHelperDelegate;
namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os
namespace ui {
class Image;
}

// POST of one picture (PNG, else JPEG) with the reply-envelope check; one
// report per request to the NetworkHelper delegate, on the run loop. The
// upload changes the server: it goes once, on a connection of its own.
class NetworkFileHelper : public std::enable_shared_from_this<NetworkFileHelper> {
public:
    static constexpr double kTimeout = 40.0;
    using File = std::variant<std::monostate, std::string, std::shared_ptr<ui::Image>>;

    static std::shared_ptr<NetworkFileHelper> create();
    ~NetworkFileHelper();

    // `file`: the path of a picture file, or a picture. A picture that cannot
    // be had fails the request ("图片读取失败") without sending anything.
    void commitDataWithUrl(const std::string& url, const File& file);
    void cancel();

    NetworkHelperDelegate* delegate() const { return delegate_; }
    void setDelegate(NetworkHelperDelegate* d) { delegate_ = d; }
    const std::shared_ptr<os::HttpConnection>& urlConnection() const { return urlConnection_; }
    const std::string& resultData() const { return resultData_; }
    const nlohmann::json& resultDict() const { return resultDict_; }

private:
    NetworkFileHelper() = default;
    void finished(std::uint64_t generation, const os::HttpResponse& response);
    void report(const nlohmann::json& data, bool ok, const std::string& message);

    NetworkHelperDelegate* delegate_ = nullptr;
    std::shared_ptr<os::HttpConnection> urlConnection_;
    std::string resultData_;
    nlohmann::json resultDict_;
    std::uint64_t generation_ = 0;
};
