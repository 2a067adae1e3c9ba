#pragma once
#include <string>

namespace os {

// The app's own folder: its root comes from the environment variable
// ZQ_APP_HOME (default ~/.firesafety). Every accessor creates its folder on
// demand and reads the variable anew, so a test can give each case its own home.
class AppHome {
public:
    static std::string root();
    static std::string documents();  // root/Documents
    static std::string tmp();        // root/tmp
    static std::string library();    // root/Library (user defaults)
};

}  // namespace os
