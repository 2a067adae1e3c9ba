/*
 * Builds its thumbnail, time and description once, through helpers of CCImagePickerView, then
 * forwards addresses to the thumbnail and answers its callback by opening a viewer.
 */
#include "controls/CCImagePickerViewNet.h"

#include "controls/CCImagePickerView.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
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
    // Kept once found; while the lookup gives null the tap does nothing, and the next tap looks
    // again.
    if (!controller_) controller_ = CCImagePickerView::screenOf(this);
    if (!controller_) return;
    const std::string& description = desLabel_->text();
    CCImagePickerView::openViewer(controller_, imageView_->image(), description.empty() ? "暂无描述" : description,
                                  imageView_->imageUrl());
}
