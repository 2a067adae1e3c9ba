#pragma once
#include <memory>
#include <string>

#include "ui/ViewController.h"

class CCImageView;
class CCLabel;
namespace ui {
class Button;
class Image;
}  // namespace ui

// The full-screen viewer of one photo: the picture with pan and pinch and
// its description under it. The photo slots (CCImagePickerView) open it.
// A slot's network picture (its url given) is read again from the picture
// cache for the viewer's size, as the slot's thumbnail holds only its own
// pixels; the slot's picture shows when there is no url.
class CommonScanPickerViewController : public ui::ViewController {
public:
    CommonScanPickerViewController(std::shared_ptr<ui::Image> picture, std::string description,
                                   std::string url = {});

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void clickAction(ui::View* sender);

    CCImageView* imageView() const { return imageView_.get(); }
    CCLabel* descLabel() const { return descLabel_.get(); }

private:
    std::shared_ptr<ui::Image> picture_;
    std::string description_;
    std::string url_;
    std::shared_ptr<CCImageView> imageView_;
    std::shared_ptr<CCLabel> descLabel_;
    std::shared_ptr<ui::Button> back_;
    std::shared_ptr<CCLabel> titleLabel_;
};
