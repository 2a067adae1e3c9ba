#include "controls/CCImagePickerViewNet.h"

#include "controls/CCImagePickerView.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CommonScanPickerViewController.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"

CCImagePickerViewNet::CCImagePickerViewNet(const ui::Rect& frame) : ui::View(frame) {
    double w = frame.width(), h = frame.height();
    imageView_ = std::make_shared<CCImageView>(ui::Rect(5, 5, 60, h - 10), 0);
    imageView_->setDelegate(this);
    addSubview(imageView_);
    auto timeCaption = std::make_shared<CCLabel>(ui::Rect(70, 10, 0, 0), 0);
    timeCaption->setText("时间：");
    addSubview(timeCaption);
    timeLabel_ = std::make_shared<CCLabel>(
        ui::Rect(timeCaption->frame().x() + timeCaption->frame().width(), 10, w - 120, 0), 0);
    timeLabel_->setText("");
    addSubview(timeLabel_);
    auto desCaption = std::make_shared<CCLabel>(ui::Rect(70, h - 25, 0, 0), 0);
    desCaption->setText("描述：");
    addSubview(desCaption);
    double capW = desCaption->frame().width();
    desLabel_ = std::make_shared<CCLabel>(ui::Rect(70 + capW, h - 30, w - 80 - capW, 25), 1);
    addSubview(desLabel_);
}

void CCImagePickerViewNet::startLoadNet(const std::string& url) { imageView_->startLoadNet(url); }

void CCImagePickerViewNet::imageViewAction(CCImageView*) {
    if (!controller_) controller_ = CCImagePickerView::screenOf(this);
    if (!controller_ || !controller_->navigationController()) return;
    auto viewer = std::make_shared<CommonScanPickerViewController>();
    viewer->setPickerViewNet(std::static_pointer_cast<CCImagePickerViewNet>(shared_from_this()));
    controller_->navigationController()->pushViewController(viewer, true);
}
