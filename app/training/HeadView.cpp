/*
 * Builds a tappable header whose look follows open_ at the moment resetToast() runs. A tap changes
 * nothing here but is passed to the delegate, so whoever handles it calls setOpen() and then
 * resetToast().
 */
#include "training/HeadView.h"

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "training/HeadViewDelegate.h"
#include "ui/Image.h"
#include "ui/Screen.h"

HeadView::HeadView() : ui::Button(ui::Rect(0, 0, 340, kHeight)) {
    const double w = ui::Screen::mainBounds().width();
    setBackgroundImage(ui::Image::imageNamed("press"), ui::ControlState::Selected);
    title_ = std::make_shared<CCLabel>(ui::Rect(10, 0, w - 30, kHeight), 1);
    title_->setFont(CCUITool::getDefaultFont(17));
    title_->setVerticalAlignment(CCLabel::Middle);
    // The label and the arrow take no touches, so a tap on them still reaches the header's own
    // action.
    title_->setUserInteractionEnabled(false);
    addSubview(title_);
    accessory_ = std::make_shared<ui::Button>(ui::Rect(w - 30, 15, 10, 10));
    accessory_->setImage(ui::Image::imageNamed("DownAccessory"));
    accessory_->setImage(ui::Image::imageNamed("UpAccessory"), ui::ControlState::Selected);
    accessory_->setUserInteractionEnabled(false);
    addSubview(accessory_);
    addTarget(this, [this](ui::Control*) { doSelected(); }, ui::ControlEvent::TouchUpInside);
}

void HeadView::setText(const std::string& text) { title_->setText(text); }

void HeadView::resetToast() {
    setSelected(open_);
    accessory_->setSelected(open_);
}

void HeadView::doSelected() {
    // Without a delegate a tap does nothing.
    if (delegate_) delegate_->selectedWith(this);
}
