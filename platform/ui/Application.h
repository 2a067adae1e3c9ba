#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class NotificationBanner;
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
    // Opens a URL outside the app; false when it cannot.
    using URLOpener = std::function<bool(const std::string& url)>;
    using LocalNotificationHandler = std::function<void(const LocalNotification&)>;
    // The title of the banner of a local notification.
    static constexpr const char* kNotificationTitle = "消息通知";
    static constexpr const char* kCannotOpenTitle = "无法打开";

    static Application& shared();

    State applicationState() const { return state_; }
    void setApplicationState(State s) { state_ = s; }

    // As a phone keeps its latest notifications: presenting one more than
    // this cancels the oldest (its banner has long collapsed into a newer
    // one, which keeps counting it).
    static constexpr std::size_t kMaxLocalNotifications = 20;
    // Shown at once, as a banner across the key window (in place of the one
    // shown, which collapses into it: NotificationBanner); returns it with its id.
    LocalNotification presentLocalNotificationNow(LocalNotification note);
    // The presented notifications still shown, oldest first.
    const std::vector<LocalNotification>& localNotifications() const { return notes_; }
    void cancelLocalNotification(int id);
    void cancelAllLocalNotifications();
    // The app's answer to a notification the user opens (its delegate's).
    void setLocalNotificationHandler(LocalNotificationHandler handler) { noteHandler_ = std::move(handler); }
    // The user opened a presented notification (tapped its banner): the
    // handler runs while the application is inactive, as when the app is
    // opened from a notification, and the application is active again after.
    void openLocalNotification(int id);

    Window* keyWindow() const;
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false) { statusBarHidden_ = hidden; }
    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n) { badge_ = n < 0 ? 0 : n; }
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }

    // Hands a URL (telephone, web, attachment) to the system; every URL is
    // recorded. Web addresses (http, https) and files go to the opener; any
    // other scheme, or an opener that fails, is said on a banner ("无法打开")
    // and the console, and gives false.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return opened_; }
    // Who opens what openURL hands on. Without one the URL is only recorded
    // (headless runs and tests); a desktop window installs desktopOpener.
    void setURLOpener(URLOpener opener) { opener_ = std::move(opener); }
    bool hasURLOpener() const { return static_cast<bool>(opener_); }
    // The desktop's opener: `xdg-open URL`, started without waiting for it;
    // false when no xdg-open is on the PATH or it cannot be started.
    static bool desktopOpener(const std::string& url);
    void reset();

private:
    void sayCannotOpen(const std::string& url, const std::string& why);

    State state_ = State::Active;
    std::vector<LocalNotification> notes_;
    int nextNoteId_ = 1;
    bool statusBarHidden_ = false;
    bool networkActivity_ = false;
    int badge_ = 0;
    std::vector<std::string> opened_;
    URLOpener opener_;
    LocalNotificationHandler noteHandler_;
    // The banners of the notifications, shown or waiting, by notification id.
    std::map<int, std::weak_ptr<NotificationBanner>> banners_;
};

}  // namespace ui
