#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class NetworkHelperDelegate;
namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os

// Delegate-based GET that reads the reply envelope and tells whether more
// list pages may follow (pages of 10 rows). Exactly one report per request.
class NetworkHelper : public std::enable_shared_from_this<NetworkHelper> {
public:
    static constexpr double kTimeout = 40.0;
    static std::shared_ptr<NetworkHelper> create();

    NetworkHelperDelegate* delegate() const { return delegate_; }
    void setDelegate(NetworkHelperDelegate* d) { delegate_ = d; }

    void obtainDataWithUrl(const std::string& url);
    // Stops the running request and forgets the delegate: nothing is reported.
    void cancel();

    const std::shared_ptr<os::HttpConnection>& urlConnection() const { return urlConnection_; }
    const std::string& resultData() const { return resultData_; }
    const nlohmann::json& resultDict() const { return resultDict_; }

    // The report for a complete reply (status and body), as given to the delegate.
    struct Report {
        nlohmann::json data;
        bool isSuccess = false;
        bool isFinishLoadingAllData = false;
        std::string message;
    };
    static Report evaluate(int status, const std::string& body);

private:
    NetworkHelper() = default;
    void finished(std::uint64_t generation, const os::HttpResponse& response);

    NetworkHelperDelegate* delegate_ = nullptr;
    std::shared_ptr<os::HttpConnection> urlConnection_;
    std::string resultData_;
    nlohmann::json resultDict_;
    std::uint64_t generation_ = 0;
};
