/*
 * Shows one photo with its description beneath. viewDidLoad builds the picture view and the label
 * from the values given to the constructor, and also the back button and title, which
 * viewWillAppear and viewWillDisappear then put on and take off the navigation bar.
 */
#include "controls/CommonScanPickerViewController.h"

#include "controls/CCUITool.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

CommonScanPickerViewController::CommonScanPickerViewController(std::shared_ptr<ui::Image> picture,
                                                               std::string description, std::string url)
    : picture_(std::move(picture)), description_(std::move(description)), url_(std::move(url)) {
    // Set in the constructor so that it already holds when the controller is pushed.
    setHidesBottomBarWhenPushed(true);
}

void CommonScanPickerViewController::viewDidLoad() {
    // The view's room: the picture fills it above the description, which keeps to its foot.
    const ui::Rect page = view()->bounds();
    double SW = page.width(), SH = page.height();
    view()->setBackgroundColor(ui::Color::whiteColor());
    // The last 60 points belong to the description: in a view 500 high the picture gets 0 to 440
    // and the label 440 to 500.
    imageView_ = std::make_shared<CCImageView>(ui::Rect(0, 0, SW, SH - 60), 1);
    imageView_->setAutoresizingMask(ui::View::FlexibleHeight);
    // picture_ decides whether anything is loaded at all; the address only decides from where.
    // Without a picture the view stays empty even if an address was given.
    if (!url_.empty() && picture_) imageView_->startLoadNet(url_);
    else if (picture_) imageView_->startLoadLocal(picture_);
    view()->addSubview(imageView_);

    descLabel_ = std::make_shared<CCLabel>(ui::Rect(5, SH - 60, SW - 10, 60), 1);
    descLabel_->setAutoresizingMask(ui::View::FlexibleTopMargin);
    descLabel_->setText("描述：" + description_);
    descLabel_->setVerticalAlignment(CCLabel::Top);
    view()->addSubview(descLabel_);

    back_ = CCUITool::getThemeBack(navigationItem());
    back_->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    titleLabel_ = CCUITool::getThemeTitle("图片查看");
}

void CommonScanPickerViewController::viewWillAppear(bool) {
    // back_ and titleLabel_ come into being in viewDidLoad, so the view has to be loaded before
    // they are used.
    view();
    if (auto* nav = navigationController()) {
        nav->navigationBar().setNeedsLayout();
        nav->navigationBar().addSubview(back_);
        nav->navigationBar().addSubview(titleLabel_);
    }
}

void CommonScanPickerViewController::viewWillDisappear(bool) {
    // The bar belongs to the navigation controller and is used by other screens too, so this
    // screen's items must leave with it.
    if (back_) back_->removeFromSuperview();
    if (titleLabel_) titleLabel_->removeFromSuperview();
}

void CommonScanPickerViewController::clickAction(ui::View*) {
    if (auto* nav = navigationController()) nav->popViewController(true);
}
