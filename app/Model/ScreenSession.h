#pragma once
#include <memory>
#include <string>
#include <vector>

class UserLoginModel;
class UserModel;

// What a screen takes from the session: the server addresses, the account,
// the window's toast and busy overlays, and the few flags screens hand to one
// another. Screens, controls and the kit read it; the shell fills it: the app
// delegate gives it the overlays, the login opens the session and the logout
// closes it.
class ScreenSession {
public:
    // What the window shows over every screen (the app delegate).
    class Overlays {
    public:
        virtual ~Overlays() = default;
        virtual void showMessage(const std::string& text) = 0;
        virtual void startLoadView(const std::string& text) = 0;
        virtual void stopLoadView() = 0;
        virtual void startLoad() = 0;
        virtual void stopLoad() = 0;
    };
    // The overlays of this process (nullptr: none, overlays show nothing);
    // also forgets the flags of an earlier delegate.
    static void setOverlays(Overlays* overlays);

    // A login: who logged in and the user record (the base address is set by
    // the login's first stage). The logout forgets all three.
    static void open(std::shared_ptr<UserLoginModel> login, std::shared_ptr<UserModel> user);
    static void close();

    // The base address followed by the template, each "%@", "%i" or "%d"
    // taking the next argument escaped as one URL component.
    static std::string url(const std::string& format, const std::vector<std::string>& args);
    // The logged-in account ("" before a login).
    static std::string account();

    // Toast, busy overlay and login-wait overlay (nothing without overlays).
    static void toast(const std::string& text);
    static void startBusy(const std::string& text);
    static void stopBusy();
    static void startLoginWait();
    static void stopLoginWait();

    // The live player is on screen: the rotation rules allow landscape
    // right only.
    static bool playView();
    static void setPlayView(bool on);
    // The kind of work-order item between the order screen and its item
    // screens: 1 system items, 0 part items.
    static int systemBujian();
    static void setSystemBujian(int kind);

    // Posted with every position update that is cached.
    static constexpr const char* kLocationChangedNotification = "notify_location_changed";
};
