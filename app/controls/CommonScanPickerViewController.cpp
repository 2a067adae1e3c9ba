#include "controls/CommonScanPickerViewController.h"

#include "controls/CCUITool.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TextField.h"

CommonScanPickerViewController::CommonScanPickerViewController() { setHidesBottomBarWhenPushed(true); }

void CommonScanPickerViewController::viewDidLoad() {
    ui::Rect screen = ui::Screen::mainBounds();
    double SW = screen.width(), SH = screen.height();
    view()->setBackgroundColor(ui::Color::whiteColor());
    imageView_ = std::make_shared<CCImageView>(ui::Rect(0, 0, SW, SH - 104), 1);
    CCImageView* thumb = pickerView_ ? pickerView_->imageView() : pickerViewNet_ ? pickerViewNet_->imageView() : nullptr;
    if (thumb) imageView_->startLoadLocal(thumb->image());
    view()->addSubview(imageView_);

    std::string description;
    if (pickerView_)
        description = pickerView_->desField()->text();
    else if (pickerViewNet_)
        description = pickerViewNet_->desLabel()->text();
    if (!pickerView_ && description.empty()) description = "暂无描述";
    descLabel_ = std::make_shared<CCLabel>(ui::Rect(5, SH - 104, SW, 60), 1);
    descLabel_->setText("描述：" + description);
    descLabel_->setVerticalAlignment(CCLabel::Top);
    view()->addSubview(descLabel_);

    back_ = CCUITool::getThemeBack(navigationItem());
    back_->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    titleLabel_ = CCUITool::getThemeTitle("图片查看");
}

void CommonScanPickerViewController::viewWillAppear(bool) {
    view();
    if (auto* nav = navigationController()) {
        nav->navigationBar().setNeedsLayout();
        nav->navigationBar().addSubview(back_);
        nav->navigationBar().addSubview(titleLabel_);
    }
}

void CommonScanPickerViewController::viewWillDisappear(bool) {
    if (back_) back_->removeFromSuperview();
    if (titleLabel_) titleLabel_->removeFromSuperview();
}

void CommonScanPickerViewController::clickAction(ui::View*) {
    if (auto* nav = navigationController()) nav->popViewController(true);
}
