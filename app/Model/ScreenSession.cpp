/*
 * Serves screens from two process-wide holders. Login, user record and base address live in
 * StaticModel, to which open, close, url and account forward; the overlays pointer and the two
 * flags live in a function-local static. close empties StaticModel only, so overlays and flags
 * outlast a logout.
 */
#include "Model/ScreenSession.h"

#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "os/Url.h"

namespace {
struct State {
    // Not owned: the object has to stay alive until setOverlays puts another pointer or nullptr
    // here.
    ScreenSession::Overlays* overlays = nullptr;
    bool playView = false;
    int systemBujian = 0;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

// Assigning a whole new State is what puts playView back to false and systemBujian back to 0.
void ScreenSession::setOverlays(Overlays* overlays) { state() = State{overlays}; }

void ScreenSession::open(std::shared_ptr<UserLoginModel> login, std::shared_ptr<UserModel> user) {
    StaticModel::setUserLoginModel(std::move(login));
    StaticModel::setUserModel(std::move(user));
}

void ScreenSession::close() { StaticModel::reset(); }

std::string ScreenSession::url(const std::string& format, const std::vector<std::string>& args) {
    std::vector<std::string> escaped;
    // Only the arguments are escaped; slashes and query signs of the template itself pass through
    // unchanged.
    for (const auto& arg : args) escaped.push_back(os::Url::escapeComponent(arg));
    return StaticModel::getServiceIP() + StaticModel::fillTemplate(format, escaped);
}

std::string ScreenSession::account() {
    auto login = StaticModel::getUserLoginModel();
    return login ? login->UID() : std::string();
}

void ScreenSession::toast(const std::string& text) {
    if (auto* o = state().overlays) o->showMessage(text);
}

void ScreenSession::startBusy(const std::string& text) {
    if (auto* o = state().overlays) o->startLoadView(text);
}

void ScreenSession::stopBusy() {
    if (auto* o = state().overlays) o->stopLoadView();
}

void ScreenSession::startLoginWait() {
    if (auto* o = state().overlays) o->startLoad();
}

void ScreenSession::stopLoginWait() {
    if (auto* o = state().overlays) o->stopLoad();
}

bool ScreenSession::playView() { return state().playView; }
void ScreenSession::setPlayView(bool on) { state().playView = on; }
int ScreenSession::systemBujian() { return state().systemBujian; }
void ScreenSession::setSystemBujian(int kind) { state().systemBujian = kind; }
