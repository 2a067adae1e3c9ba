#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class UrlReturnDataDelegate;
namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os

// A loader bound to the first login stage's address. It owns its delegate.
// Every report comes after the reply, on the run loop: success with the reply
// (parsed JSON, else its text) for a 2xx reply, fail("失败") otherwise.
class UrlReturnData : public std::enable_shared_from_this<UrlReturnData> {
public:
    static constexpr double kTimeout = 30.0;
    static std::shared_ptr<UrlReturnData> initWithURLDelegate(std::shared_ptr<UrlReturnDataDelegate> delegate);
    ~UrlReturnData();

    void goNetWork(const std::string& url);
    // Loads the fixed address (the value is ignored).
    void obtainData(const nlohmann::json& ignored);
    void getData();
    // Base address of the server + "Login/?info=" + the device fields.
    static std::string fixedAddress();

    const std::shared_ptr<UrlReturnDataDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UrlReturnDataDelegate> d) { delegate_ = std::move(d); }
    const std::string& data() const { return data_; }

private:
    UrlReturnData() = default;
    void load(const std::string& escapedUrl);
    void finished(std::uint64_t generation, const os::HttpResponse& response);

    std::shared_ptr<UrlReturnDataDelegate> delegate_;
    std::string data_;
    std::shared_ptr<os::HttpConnection> conn_;
    std::uint64_t generation_ = 0;
};
