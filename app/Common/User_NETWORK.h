/*
 * Holds a request's connection, its last reply and the delegate to tell; a caller creates it
 * through the factory, sets the type number and calls beginLoad.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class User_NETWORK_Delegate;
namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os

// A delegate GET (15 s) whose result carries the caller's type number.
// Success: a 2xx reply whose envelope has "returnCode" "0".
class User_NETWORK : public std::enable_shared_from_this<User_NETWORK> {
public:
    static constexpr double kTimeout = 15.0;
    static std::shared_ptr<User_NETWORK> initWithURLDelegate(User_NETWORK_Delegate* delegate);
    ~User_NETWORK();

    void beginLoad(const std::string& url);

    User_NETWORK_Delegate* delegate() const { return delegate_; }
    void setDelegate(User_NETWORK_Delegate* d) { delegate_ = d; }
    std::int32_t dataType() const { return dataType_; }
    void setDataType(std::int32_t t) { dataType_ = t; }
    const std::string& data() const { return data_; }
    const nlohmann::json& dictionary() const { return dictionary_; }
    const std::shared_ptr<os::HttpConnection>& conn() const { return conn_; }

private:
    // Private, so instances come from the factory inside a shared_ptr, without which
    // shared_from_this would throw.
    User_NETWORK() = default;
    void finished(std::uint64_t generation, const os::HttpResponse& response);

    std::shared_ptr<os::HttpConnection> conn_;
    std::string data_;
    nlohmann::json dictionary_;
    // Not owned: it must outlive this object or be taken out with setDelegate(nullptr).
    User_NETWORK_Delegate* delegate_ = nullptr;
    // Read when the reply arrives, so a change during a load shows up in that load's result.
    std::int32_t dataType_ = 0;
    std::uint64_t generation_ = 0;
};
