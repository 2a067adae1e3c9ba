/*
 * Builds service addresses and passes messages and the busy display to the app delegate, doing
 * nothing when there is none.
 */
#include "kit/ScreenSession.h"

#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "os/Url.h"
#include "shell/AppDelegate.h"

// Each "%@" or "%i" takes the next argument, escaped; one without an argument vanishes, and other
// percent signs are copied. "/a/%@/%i" with only "7" gives "/a/7/".
std::string ScreenSession::url(const std::string& format, const std::vector<std::string>& args) {
    std::string path;
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '@' || format[i + 1] == 'i')) {
            if (arg != args.end()) path += os::Url::escapeComponent(*arg++);
            ++i;
        } else {
            path += format[i];
        }
    }
    return StaticModel::getServiceIP() + path;
}

std::string ScreenSession::account() {
    auto login = StaticModel::getUserLoginModel();
    return login ? login->UID() : std::string();
}

void ScreenSession::toast(const std::string& text) {
    if (auto* app = AppDelegate::getDelegate()) app->showMessage(text);
}

void ScreenSession::startBusy(const std::string& text) {
    if (auto* app = AppDelegate::getDelegate()) app->startLoadView(text);
}

void ScreenSession::stopBusy() {
    if (auto* app = AppDelegate::getDelegate()) app->stopLoadView();
}
