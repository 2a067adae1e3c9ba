#include "controls/CCImagePickerViewNet.h"

#include "controls/CCImagePickerView.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CommonScanPickerViewController.h"
#include "ui/ViewController.h"

CCImagePickerViewNet::CCImagePickerViewNet(const ui::Rect& frame) : ui::View(frame) {
    auto row = CCImagePickerView::addTopRow(*this, this);
    imageView_ = row.imageView;
    timeLabel_ = row.timeLabel;
    desLabel_ = std::make_shared<CCLabel>(CCImagePickerView::addBottomCaption(*this, "描述："), 1);
    addSubview(desLabel_);
}

void CCImagePickerViewNet::startLoadNet(const std::string& url) { imageView_->startLoadNet(url); }

void CCImagePickerViewNet::imageViewAction(CCImageView*) {
    if (!controller_) controller_ = CCImagePickerView::screenOf(this);
    if (!controller_) return;
    auto viewer = std::make_shared<CommonScanPickerViewController>();
    viewer->setPickerViewNet(std::static_pointer_cast<CCImagePickerViewNet>(shared_from_this()));
    CCImagePickerView::openViewer(controller_, viewer);
}
