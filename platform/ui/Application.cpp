#include "ui/Application.h"

#include "ui/Window.h"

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

void Application::reset() { *this = Application(); }

}  // namespace ui
