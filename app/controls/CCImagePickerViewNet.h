/*
 * Declares a view that is also an image delegate, so its thumbnail's action comes back to it.
 */
#pragma once
#include <memory>
#include <string>

#include "controls/CCImageViewDelegate.h"
#include "ui/View.h"

class CCImageView;
class CCLabel;
namespace ui {
class ViewController;
}

// The read-only photo slot: a network thumbnail, its time and description.
class CCImagePickerViewNet : public ui::View, public CCImageViewDelegate {
public:
    explicit CCImagePickerViewNet(const ui::Rect& frame);

    // A second call cancels the load under way; a blank address counts as a failed load.
    void startLoadNet(const std::string& url);
    void imageViewAction(CCImageView* imageView) override;

    CCImageView* imageView() const { return imageView_.get(); }
    CCLabel* timeLabel() const { return timeLabel_.get(); }
    CCLabel* desLabel() const { return desLabel_.get(); }

private:
    std::shared_ptr<CCImageView> imageView_;
    std::shared_ptr<CCLabel> timeLabel_;
    std::shared_ptr<CCLabel> desLabel_;
    // Not owned: null until a tap finds it, then never looked up again.
    ui::ViewController* controller_ = nullptr;
};
