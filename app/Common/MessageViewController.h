#pragma once
#include <memory>
#include <string>

#include "ui/View.h"

class LoadingView;
class MessageView;
class AddLoadView;
namespace ui {
class Window;
}

// Owns the overlays of the window: the veil shared by both busy overlays,
// the login-wait box and the toast. The veil stays while either busy overlay
// is shown.
class MessageViewController {
public:
    static MessageViewController& sharedInstance();
    // Drops the overlays (a new screen size takes effect).
    static void resetShared();

    const std::shared_ptr<ui::View>& filterView() const { return filterView_; }
    const std::shared_ptr<LoadingView>& loadView() const { return loadView_; }
    const std::shared_ptr<MessageView>& messageView() const { return messageView_; }

    void showMessage(ui::Window& window, const std::string& text);
    void startLoadView(ui::Window& window, const std::string& text);
    void stopLoadView();
    void startLoad(ui::Window& window);
    void stopLoad();

    bool isBusyShown() const { return busyShown_; }
    bool isLoginWaitShown() const { return loginWaitShown_; }

private:
    MessageViewController();
    void removeVeilIfUnused();

    std::shared_ptr<ui::View> filterView_;
    std::shared_ptr<LoadingView> loadView_;
    std::shared_ptr<MessageView> messageView_;
    bool busyShown_ = false;
    bool loginWaitShown_ = false;
};
