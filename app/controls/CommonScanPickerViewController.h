#pragma once
#include <memory>

#include "ui/ViewController.h"

class CCImagePickerView;
class CCImagePickerViewNet;
class CCImageView;
class CCLabel;
namespace ui {
class Button;
}

// The full-screen viewer of one photo slot: the picture with pan and pinch
// and its description under it.
class CommonScanPickerViewController : public ui::ViewController {
public:
    CommonScanPickerViewController();

    const std::shared_ptr<CCImagePickerView>& pickerView() const { return pickerView_; }
    void setPickerView(std::shared_ptr<CCImagePickerView> v) { pickerView_ = std::move(v); }
    const std::shared_ptr<CCImagePickerViewNet>& pickerViewNet() const { return pickerViewNet_; }
    void setPickerViewNet(std::shared_ptr<CCImagePickerViewNet> v) { pickerViewNet_ = std::move(v); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void clickAction(ui::View* sender);

    CCImageView* imageView() const { return imageView_.get(); }
    CCLabel* descLabel() const { return descLabel_.get(); }

private:
    std::shared_ptr<CCImagePickerView> pickerView_;
    std::shared_ptr<CCImagePickerViewNet> pickerViewNet_;
    std::shared_ptr<CCImageView> imageView_;
    std::shared_ptr<CCLabel> descLabel_;
    std::shared_ptr<ui::Button> back_;
    std::shared_ptr<CCLabel> titleLabel_;
};
