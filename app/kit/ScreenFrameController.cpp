/*
 * Keeps a screen's own back button and title in the navigation bar for as long as the screen is
 * showing. viewDidLoad makes the button, subclasses supply the title, viewWillAppear puts both
 * into the bar and viewWillDisappear takes them out. Subclasses that override these methods need
 * to call them here as well.
 */
#include "kit/ScreenFrameController.h"

#include <algorithm>

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "kit/CCTabBarController.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

ScreenFrameController::ScreenFrameController(TabBar tabBar) : tabBar_(tabBar) {
    setHidesBottomBarWhenPushed(true);
}

void ScreenFrameController::setThemeTitle(const std::string& text) { _titleView = CCUITool::getThemeTitle(text); }

// Before the view is loaded loadFrame() stands in, so asking for the height does not load the
// view.
double ScreenFrameController::pageHeight() const {
    // The view's own height (the container gives it, less any strip above
    // the screens), less the tab container's strip laid over its foot.
    const double h = isViewLoaded() ? const_cast<ScreenFrameController*>(this)->view()->bounds().height()
                                    : loadFrame().height();
    return h - (CCTabBarController::of(this) ? CCTabBarController::kStripHeight : 0);
}

void ScreenFrameController::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::whiteColor());
    _back = CCUITool::getThemeBack(navigationItem());
    _back->setTag(0);
    // clickAction is virtual, so an override receives the back button too and has to handle tag 0
    // or pass it on.
    _back->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
}

void ScreenFrameController::viewWillAppear(bool animated) {
    // Forces the view to load, so that _back and a title made in viewDidLoad exist before they are
    // placed.
    view();
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false);
        nav->navigationBar().setNeedsLayout();
        if (_back) nav->navigationBar().addSubview(_back);
        if (_titleView) {
            // Made for the screen's width: in a bar of another width it keeps its margins.
            if (!titleFrame_) titleFrame_ = _titleView->frame();
            ui::Rect f = *titleFrame_;
            // Computed from the recorded frame each time, so changes do not add up: a title 200
            // wide on a 320 screen becomes 360 in a bar of 480, and 200 again in one of 320.
            f.size.width = std::max(0.0, f.width() + nav->navigationBar().bounds().width() - ui::Screen::mainBounds().width());
            _titleView->setFrame(f);
            nav->navigationBar().addSubview(_titleView);
        }
    }
    if (auto* tabs = CCTabBarController::of(this)) {
        if (tabBar_ == TabBar::Show) tabs->showCCTabBar();
        if (tabBar_ == TabBar::Hide) tabs->hideCCTabBar();
    }
}

void ScreenFrameController::viewDidAppear(bool animated) {
    if (auto* nav = navigationController()) nav->viewWillLayoutSubviews();
}

// The bar is shared by the screens of the stack, so views left in it would show over the next one.
// The members still own them for the next appearance.
void ScreenFrameController::viewWillDisappear(bool animated) {
    if (_back) _back->removeFromSuperview();
    if (_titleView) _titleView->removeFromSuperview();
}

void ScreenFrameController::clickAction(ui::View* sender) {
    if (auto* nav = navigationController()) nav->popViewController(true);
}
