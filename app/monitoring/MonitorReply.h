#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Reading the server's replies as the monitoring screens do, and filling
// their path templates.
class MonitorReply {
public:
    // The reply parsed as a JSON object (nothing when it is not one).
    static std::optional<nlohmann::json> object(const std::optional<std::string>& data);
    // The records of "returnStatus": its objects in order; nothing when the
    // reply is not a JSON object or "returnStatus" is not a list.
    static std::optional<nlohmann::json> rows(const std::optional<std::string>& data);
    // A record's value as shown: a text as itself, null or absent as "",
    // a number or a boolean as its JSON text.
    static std::string text(const nlohmann::json& record, const std::string& key);
    static double number(const nlohmann::json& record, const std::string& key);
    // An option value split at every ","; null, absent or empty gives nothing.
    static std::vector<std::string> split(const nlohmann::json& reply, const std::string& key);
    // The base address followed by the template, each "%@" or "%i" taking
    // the next argument escaped as a URL component.
    static std::string url(const std::string& format, const std::vector<std::string>& args);
    // The logged-in account ("" before a login).
    static std::string account();
    // Toast and busy overlay through the app delegate (nothing without one).
    static void toast(const std::string& text);
    static void startBusy(const std::string& text);
    static void stopBusy();
};
