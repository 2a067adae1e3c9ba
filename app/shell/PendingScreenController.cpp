#include "shell/PendingScreenController.h"

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "kit/CCTabBarController.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"

PendingScreenController::PendingScreenController(std::string title) : screenTitle_(std::move(title)) {
    setHidesBottomBarWhenPushed(true);
}

void PendingScreenController::setScreenTitle(std::string title) {
    screenTitle_ = std::move(title);
    if (_titleLabel) _titleLabel->setText(screenTitle_);
}

void PendingScreenController::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::whiteColor());
    _back = CCUITool::getThemeBack(navigationItem());
    _back->setTag(0);
    _back->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    _titleLabel = CCUITool::getThemeTitle(screenTitle_);
}

void PendingScreenController::viewWillAppear(bool animated) {
    view();  // the bar items are made with the view
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false);
        // The item's back button is hidden: the bar lays its items out anew.
        nav->navigationBar().setNeedsLayout();
        nav->navigationBar().addSubview(_back);
        nav->navigationBar().addSubview(_titleLabel);
    }
    if (auto* tabs = CCTabBarController::of(this)) tabs->showCCTabBar();
}

void PendingScreenController::viewDidAppear(bool animated) {
    // The navigation controller sized this view before the bar was shown or
    // hidden in viewWillAppear; lay it out again for the bar as it is now.
    if (auto* nav = navigationController()) nav->viewWillLayoutSubviews();
}

void PendingScreenController::viewWillDisappear(bool animated) {
    if (_back) _back->removeFromSuperview();
    if (_titleLabel) _titleLabel->removeFromSuperview();
}

void PendingScreenController::clickAction(ui::View* sender) {
    if (auto* nav = navigationController()) nav->popViewController(true);
}
