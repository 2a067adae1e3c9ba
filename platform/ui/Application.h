#pragma once
#include <string>
#include <vector>

namespace ui {

class Window;

// A notification the app raises on the device; the system shows it.
struct LocalNotification {
    int id = 0;  // given when presented
    std::string alertBody;
    std::string soundName;  // empty: silent
    static constexpr const char* kDefaultSoundName = "default";
};

// Process-wide UI state: the status bar, the icon badge, the application's
// state, local notifications, URLs handed to the system.
class Application {
public:
    enum class State { Active, Inactive, Background };

    static Application& shared();

    State applicationState() const { return state_; }
    void setApplicationState(State s) { state_ = s; }

    // Shown at once; returns it with its id.
    LocalNotification presentLocalNotificationNow(LocalNotification note);
    // The presented notifications still shown.
    const std::vector<LocalNotification>& localNotifications() const { return notes_; }
    void cancelLocalNotification(int id);
    void cancelAllLocalNotifications() { notes_.clear(); }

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
    State state_ = State::Active;
    std::vector<LocalNotification> notes_;
    int nextNoteId_ = 1;
    bool statusBarHidden_ = false;
    bool networkActivity_ = false;
    int badge_ = 0;
    std::vector<std::string> opened_;
};

}  // namespace ui
