#include "Model/ScreenSession.h"

#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "os/Url.h"
#include "shell/AppDelegate.h"

std::string ScreenSession::url(const std::string& format, const std::vector<std::string>& args) {
    std::vector<std::string> escaped;
    for (const auto& arg : args) escaped.push_back(os::Url::escapeComponent(arg));
    return StaticModel::getServiceIP() + StaticModel::fillTemplate(format, escaped);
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
