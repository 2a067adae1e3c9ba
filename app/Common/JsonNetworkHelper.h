#pragma once
#include <string>

// The shared client of JSON requests: made once (thread-safe), kept for the
// rest of the process. Nothing sends through it yet.
class JsonNetworkHelper {
public:
    static JsonNetworkHelper& sharedInstance();
    explicit JsonNetworkHelper(std::string baseURL) : baseURL_(std::move(baseURL)) {}
    static JsonNetworkHelper initWithBaseURL(const std::string& url) { return JsonNetworkHelper(url); }
    const std::string& baseURL() const { return baseURL_; }

private:
    std::string baseURL_;
};
