#include "ui/Keyboard.h"

#include "os/NotificationCenter.h"
#include "ui/Responder.h"
#include "ui/Screen.h"

namespace ui {

namespace {
nlohmann::json rectJson(const Rect& r) { return nlohmann::json::array({r.x(), r.y(), r.width(), r.height()}); }
}  // namespace

Keyboard& Keyboard::shared() {
    static Keyboard k;
    return k;
}

Rect Keyboard::frame() const {
    Rect s = Screen::mainBounds();
    return {0, s.height() - kHeight, s.width(), kHeight};
}

void Keyboard::editingBegan() {
    if (visible_) return;
    visible_ = true;
    Rect end = frame();
    Rect begin = end.offsetBy(0, kHeight);
    nlohmann::json info = {{"frameBegin", rectJson(begin)}, {"frameEnd", rectJson(end)}, {"animationDuration", 0.25}};
    auto& nc = os::NotificationCenter::defaultCenter();
    nc.postNotification(WillShowNotification, info);
    nc.postNotification(DidShowNotification, info);
}

void Keyboard::editingEnded() {
    if (!visible_ || Responder::isTransferring()) return;
    visible_ = false;
    Rect begin = frame();
    Rect end = begin.offsetBy(0, kHeight);
    nlohmann::json info = {{"frameBegin", rectJson(begin)}, {"frameEnd", rectJson(end)}, {"animationDuration", 0.25}};
    auto& nc = os::NotificationCenter::defaultCenter();
    nc.postNotification(WillHideNotification, info);
    nc.postNotification(DidHideNotification, info);
}

}  // namespace ui
