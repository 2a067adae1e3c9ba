#pragma once
#include <string>
#include <vector>

namespace ui {

class Window;

// Process-wide UI state: the status bar, the icon badge, URLs handed to the system.
class Application {
public:
    static Application& shared();

    Window* keyWindow() const;
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false) { statusBarHidden_ = hidden; }
    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n) { badge_ = n < 0 ? 0 : n; }
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }
    // Hands a URL (telephone, web, attachment) to the system; it is recorded.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return opened_; }
    void reset();

private:
    bool statusBarHidden_ = false;
    bool networkActivity_ = false;
    int badge_ = 0;
    std::vector<std::string> opened_;
};

}  // namespace ui
