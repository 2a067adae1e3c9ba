/*
 * Lets a receiver override success, fail or both; the defaults ignore the outcome.
 */
#pragma once
#include <string>

#include <nlohmann/json.hpp>

class UrlReturnDataDelegate {
public:
    virtual ~UrlReturnDataDelegate() = default;
    virtual void success(const nlohmann::json& value) {}
    virtual void fail(const std::string& message) {}
};
