/*
 * Holds the state shared by the whole application: the links it was asked to open and the local
 * notifications it has shown. openURL checks the scheme, hands the link to the installed opener
 * and reports a failure on the console and in a banner. Notifications live in notes_, with their
 * banners held weakly under the same id, and a tap on a banner leads back through
 * openLocalNotification to the handler. Cancelling has to clear both places.
 */
#include "ui/Application.h"

#include "ui/NotificationBanner.h"
#include "ui/Window.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace ui {

namespace {

// The scheme of a URL in lower case ("" when it has none).
std::string schemeOf(const std::string& url) {
    // "tel:123" gives "tel". A missing or leading colon gives "", and so does a character a scheme
    // can't have, as the space in "a b:c".
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all = path;
    // For "/usr/bin:/bin" the starts are 0 and 9. The last piece ends at 13, the length, so the
    // next start is 14 and the loop stops. Empty entries are passed over.
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

Application& Application::shared() {
    static Application app;
    return app;
}

Window* Application::keyWindow() const { return Window::keyWindow(); }

bool Application::canOpenURL(const std::string& url) const {
    std::string scheme = schemeOf(url);
    return scheme == "http" || scheme == "https" || scheme == "file";
}

bool Application::openURL(const std::string& url) {
    if (url.empty()) return false;
    // Recorded before the checks, so refused links are in the list too.
    opened_.push_back(url);
    std::string scheme = schemeOf(url);
    if (!canOpenURL(url)) {
        if (scheme == "tel" || scheme == "telprompt") {
            std::string number = url.substr(scheme.size() + 1);
            if (number.rfind("//", 0) == 0) number.erase(0, 2);
            sayCannotOpen(url, "这台电脑不能拨打电话 " + number);
        } else {
            sayCannotOpen(url, scheme.empty() ? "不是可以打开的链接：" + url : "没有能打开“" + scheme + ":”链接的程序：" + url);
        }
        return false;
    }
    // Without an opener the link is just printed and counts as opened.
    if (!opener_) {
        std::printf("openURL: %s\n", url.c_str());
        return true;
    }
    if (opener_(url)) {
        std::printf("openURL: %s handed to the desktop\n", url.c_str());
        return true;
    }
    sayCannotOpen(url, "桌面没有能打开它的程序：" + url);
    return false;
}

void Application::sayCannotOpen(const std::string& url, const std::string& why) {
    std::printf("openURL: cannot open %s (%s)\n", url.c_str(), why.c_str());
    if (auto* w = keyWindow()) {
        NotificationBanner::show(*w, kCannotOpenTitle, why);
    }
}

bool Application::desktopOpener(const std::string& url) {
    // Checked first because posix_spawnp may report a missing program only through the child's
    // exit status.
    if (!onPath("xdg-open")) return false;
    pid_t pid = 0;
    std::string program = "xdg-open";
    // The link is passed as one argument with no shell to parse it.
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // Not waited for: the opener may run as long as what it opened.
    std::thread([pid] {
        // The detached thread collects the exit status, so the finished child does not stay a
        // zombie.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

LocalNotification Application::presentLocalNotificationNow(LocalNotification note) {
    // Once the list is full, the oldest notes are cancelled from the front, banners included,
    // until there is room for this one.
    note.id = nextNoteId_++;
    while (notes_.size() >= kMaxLocalNotifications) cancelLocalNotification(notes_.front().id);
    notes_.push_back(note);
    std::printf("local notification: %s\n", note.alertBody.c_str());
    if (auto* w = keyWindow()) {
        int id = note.id;
        // Banners that are gone leave expired pointers behind, which are swept out before the new
        // one is added.
        std::erase_if(banners_, [](const auto& kv) { return kv.second.expired(); });
        // The tap handler keeps the id instead of the note, so a tap after cancelling finds
        // nothing and does nothing.
        banners_[id] = NotificationBanner::show(*w, kNotificationTitle, note.alertBody, [id] {
            Application::shared().openLocalNotification(id);
        });
    }
    return note;
}

void Application::openLocalNotification(int id) {
    auto it = std::find_if(notes_.begin(), notes_.end(), [id](const LocalNotification& n) { return n.id == id; });
    if (it == notes_.end()) return;
    // A copy, because the handler may add or cancel notifications and so change the list under the
    // iterator.
    LocalNotification note = *it;
    // The handler runs with the state Inactive, which lets it tell an opened notification from one
    // that arrives while Active.
    state_ = State::Inactive;
    if (noteHandler_) noteHandler_(note);
    state_ = State::Active;
}

void Application::cancelLocalNotification(int id) {
    std::erase_if(notes_, [id](const LocalNotification& n) { return n.id == id; });
    auto it = banners_.find(id);
    if (it == banners_.end()) return;
    auto banner = it->second.lock();
    // The entry is removed before the dismissal, so the map is already up to date if that leads
    // back here.
    banners_.erase(it);
    if (banner) banner->dismiss();
}

void Application::cancelAllLocalNotifications() {
    notes_.clear();
    // The waiting ones first, so that none of them shows as the others go.
    auto banners = std::move(banners_);
    // A moved-from map has no promised content, so it is emptied explicitly.
    banners_.clear();
    for (auto it = banners.rbegin(); it != banners.rend(); ++it)
        if (auto b = it->second.lock()) b->dismiss();
}

// Assigns over the single instance in place, so references from shared stay valid while its
// members return to their starting values.
void Application::reset() { *this = Application(); }

}  // namespace ui
