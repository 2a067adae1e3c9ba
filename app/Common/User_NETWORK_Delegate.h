#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

class User_NETWORK_Delegate {
public:
    virtual ~User_NETWORK_Delegate() = default;
    // The parsed reply (null when none), the caller's type number, success.
    virtual void receivedData(const nlohmann::json& data, std::int32_t datatypeid, bool isSussec) = 0;
};
