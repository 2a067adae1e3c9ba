#pragma once
#include <string>

#include <nlohmann/json.hpp>

// Receives the one report of each NetworkHelper request.
class NetworkHelperDelegate {
public:
    virtual ~NetworkHelperDelegate() = default;
    // data: the parsed reply (null when there is none).
    virtual void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                             const std::string& message) = 0;
};
