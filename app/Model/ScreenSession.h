#pragma once
#include <string>
#include <vector>

// What a screen takes from the session and gives to the app
// delegate: server addresses, the account, toasts and the busy overlay.
class ScreenSession {
public:
    // The base address followed by the template, each "%@", "%i" or "%d"
    // taking the next argument escaped as one URL component.
    static std::string url(const std::string& format, const std::vector<std::string>& args);
    // The logged-in account ("" before a login).
    static std::string account();
    // Toast and busy overlay through the app delegate (nothing without one).
    static void toast(const std::string& text);
    static void startBusy(const std::string& text);
    static void stopBusy();
};
