/*
 * Declares a screen that gets its input through setters, a picture address plus coordinates and a
 * toast text kept as strings, and that overrides the view callbacks to build and show itself. It
 * is also a CCImageViewDelegate, so a picture view can report to it through imageViewAction.
 */
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "controls/CCImageViewDelegate.h"
#include "ui/ViewController.h"

class CCImageView;
class CCLabel;
namespace ui {
class Button;
}

// A floor plan with the spot of a device marked on it; the point is given in
// the plan's 1024 × 768 reference space.
class CommonLocalLocaionController : public ui::ViewController, public CCImageViewDelegate {
public:
    CommonLocalLocaionController();

    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::optional<std::string>& flatX() const { return flatX_; }
    void setFlatX(std::string x) { flatX_ = std::move(x); }
    const std::optional<std::string>& flatY() const { return flatY_; }
    void setFlatY(std::string y) { flatY_ = std::move(y); }
    const std::optional<std::string>& toastStr() const { return toastStr_; }
    void setToastStr(std::string s) { toastStr_ = std::move(s); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void clickAction(ui::View* sender);
    void imageViewAction(CCImageView* imageView) override;

    // Both accessors lend a pointer the controller still owns; they give null as long as the
    // matching member has not been assigned.
    CCImageView* imageView() const { return imageView_.get(); }
    CCLabel* titleView() const { return title_.get(); }

private:
    std::string url_;
    // Unlike url_, these tell "never set" from "set to an empty string".
    std::optional<std::string> flatX_, flatY_, toastStr_;
    std::shared_ptr<CCImageView> imageView_;
    std::shared_ptr<ui::Button> back_;
    std::shared_ptr<CCLabel> title_;
};
