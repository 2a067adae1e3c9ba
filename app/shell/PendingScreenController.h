#pragma once
#include <memory>
#include <string>

#include "ui/ViewController.h"

namespace ui {
class Button;
class View;
}  // namespace ui
class CCLabel;

// An empty screen with the app's themed back button and title: what the
// menu opens for a feature whose screen is not built yet. In a tab
// container it slides the strip back in when it appears; its back button
// pops the top screen (the container itself when it is a page).
class PendingScreenController : public ui::ViewController {
public:
    explicit PendingScreenController(std::string title);

    const std::string& screenTitle() const { return screenTitle_; }
    void setScreenTitle(std::string title);
    // The back button (tag 0).
    void clickAction(ui::View* sender);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    ui::Button* backButton() const { return _back.get(); }
    CCLabel* titleLabel() const { return _titleLabel.get(); }

private:
    std::string screenTitle_;
    std::shared_ptr<ui::Button> _back;
    std::shared_ptr<CCLabel> _titleLabel;
};
