/*
 * Shows and hides a window's overlays: a toast, a busy box with a text and a login-wait box, with
 * one gray veil behind the two boxes. The controller builds the veil, the wait box and the toast
 * once, from the screen bounds at that moment, and reuses them; the busy box is fetched from
 * AddLoadView when needed. Two flags record which box is up, and the veil goes only when both are
 * down.
 */
#include "Common/MessageViewController.h"

#include "Common/AddLoadView.h"
#include "Common/LoadingView.h"
#include "Common/MessageView.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {
std::unique_ptr<MessageViewController>& sharedController() {
    static std::unique_ptr<MessageViewController> instance;
    return instance;
}
}  // namespace

MessageViewController& MessageViewController::sharedInstance() {
    auto& s = sharedController();
    if (!s) s.reset(new MessageViewController());
    return *s;
}

// Ends the life of the controller: a reference got earlier from sharedInstance() must not be used
// after this, and the next call there measures the screen anew.
void MessageViewController::resetShared() {
    auto& s = sharedController();
    if (s) {
        // The views leave the window while the controller can still reach them.
        s->filterView_->removeFromSuperview();
        s->loadView_->removeFromSuperview();
        s->messageView_->removeFromSuperview();
    }
    s.reset();
    if (auto& busy = AddLoadView::sharedInstance()) busy->removeFromSuperview();
    AddLoadView::resetShared();
}

MessageViewController::MessageViewController() {
    ui::Rect s = ui::Screen::mainBounds();
    double W = s.size.width, H = s.size.height;
    filterView_ = std::make_shared<ui::View>(ui::Rect(0, 0, W, H));
    filterView_->setBackgroundColor(ui::Color::grayColor());
    filterView_->setAlpha(0.3);
    loadView_ = std::make_shared<LoadingView>(ui::Rect((W - 150) / 2, (H - 80) / 2, 150, 80));
    // On a 320 x 480 screen the toast starts at x 85, y 400 and ends at y 430.
    messageView_ = std::make_shared<MessageView>(ui::Rect((W - 150) / 2, H - 80, 150, 30));
    messageView_->setAlpha(0);
}

void MessageViewController::showMessage(ui::Window& window, const std::string& text) {
    messageView_->setStr(text);
    ui::View::beginAnimations("fadeIn");
    ui::View::setAnimationDuration(0.5);
    messageView_->setAlpha(1);
    window.addSubview(messageView_);  // a toast already shown moves to the top
    ui::View::commitAnimations();
}

void MessageViewController::startLoadView(ui::Window& window, const std::string& text) {
    auto& box = AddLoadView::sharedInstance();
    box->setMsg(text);
    window.insertSubview(filterView_, 9);
    window.insertSubview(box, 10);
    box->beginLoad();
    busyShown_ = true;
}

void MessageViewController::stopLoadView() {
    auto& box = AddLoadView::sharedInstance();
    box->removeFromSuperview();
    box->endLoad();
    // The flag is cleared before the check below, or the veil would stay.
    busyShown_ = false;
    removeVeilIfUnused();
}

void MessageViewController::startLoad(ui::Window& window) {
    window.insertSubview(filterView_, 3);
    window.insertSubview(loadView_, 4);
    loadView_->beginLoad();
    loginWaitShown_ = true;
}

void MessageViewController::stopLoad() {
    loadView_->removeFromSuperview();
    loadView_->endLoad();
    loginWaitShown_ = false;
    removeVeilIfUnused();
}

void MessageViewController::removeVeilIfUnused() {
    // With both boxes up, stopLoad() leaves the veil for the busy box, and stopLoadView() then
    // removes it.
    if (!busyShown_ && !loginWaitShown_) filterView_->removeFromSuperview();
}
