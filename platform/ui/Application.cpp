#include "ui/Application.h"

#include "ui/Window.h"

#include <algorithm>
#include <cstdio>

namespace ui {

Application& Application::shared() {
    static Application app;
    return app;
}

Window* Application::keyWindow() const { return Window::keyWindow(); }

bool Application::openURL(const std::string& url) {
    if (url.empty()) return false;
    opened_.push_back(url);
    std::printf("openURL: %s\n", url.c_str());
    return true;
}

LocalNotification Application::presentLocalNotificationNow(LocalNotification note) {
    note.id = nextNoteId_++;
    notes_.push_back(note);
    std::printf("local notification: %s\n", note.alertBody.c_str());
    return note;
}

void Application::cancelLocalNotification(int id) {
    std::erase_if(notes_, [id](const LocalNotification& n) { return n.id == id; });
}

void Application::reset() { *this = Application(); }

}  // namespace ui
