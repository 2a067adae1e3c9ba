#pragma once
#include <functional>
#include <string>

namespace os {

// Whether the network that leads to a host is up. The answer comes from a
// check that tests replace (setReachable / setCheck); the default check looks
// for a running network interface with an address (the loopback one counts
// only for loopback hosts). No traffic is sent.
class Reachability {
public:
    using Check = std::function<bool(const std::string& host)>;

    static bool isReachable(const std::string& host = {});
    // Replaces the check; an empty function restores the default.
    static void setCheck(Check check);
    // Shorthand: every host reachable or not.
    static void setReachable(bool reachable);
    static bool defaultCheck(const std::string& host);
};

}  // namespace os
