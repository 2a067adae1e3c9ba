/*
 * Shows a location picture over the whole screen and marks a point on it. viewDidLoad builds the
 * views and starts the load from url_; when the image view calls back through imageViewAction, the
 * stored coordinate texts are turned into numbers and handed to it. The back button and title sit
 * in the navigation bar only while this screen is showing.
 */
#include "controls/CommonLocalLocaionController.h"

#include <nlohmann/json.hpp>

#include "controls/CCUITool.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "os/Json.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace {
// The leading decimal number of a text; none counts as 0.
float leadingNumber(const std::optional<std::string>& text) {
    if (!text) return 0;
    return float(os::Json::toDouble(nlohmann::json(*text)));
}
}  // namespace

CommonLocalLocaionController::CommonLocalLocaionController() = default;

void CommonLocalLocaionController::viewDidLoad() {
    const ui::Rect screen = view()->bounds();
    view()->setBackgroundColor(ui::Color::whiteColor());
    back_ = CCUITool::getThemeBack(navigationItem());
    back_->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    title_ = CCUITool::getThemeTitle(toastStr_ ? *toastStr_ : "位置详情");
    imageView_ = std::make_shared<CCImageView>(ui::Rect(0, 0, screen.width(), screen.height()), 3);
    imageView_->setAutoresizingMask(ui::View::FlexibleHeight);
    // Set before the load starts, so that a callback made during startLoadNet is not missed.
    imageView_->setDelegate(this);
    view()->addSubview(imageView_);
    imageView_->startLoadNet(url_);
}

void CommonLocalLocaionController::viewWillAppear(bool) {
    // Called for its effect: the view has to be loaded first, because viewDidLoad creates back_
    // and title_.
    view();
    if (auto* nav = navigationController()) {
        nav->navigationBar().setNeedsLayout();
        nav->navigationBar().addSubview(back_);
        nav->navigationBar().addSubview(title_);
    }
}

// The bar is shared with the other screens of the navigation controller, so items left in it would
// stay over the next one.
void CommonLocalLocaionController::viewWillDisappear(bool) {
    if (back_) back_->removeFromSuperview();
    if (title_) title_->removeFromSuperview();
}

void CommonLocalLocaionController::clickAction(ui::View*) {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void CommonLocalLocaionController::imageViewAction(CCImageView* imageView) {
    imageView->locationPointX(leadingNumber(flatX_), leadingNumber(flatY_));
}
