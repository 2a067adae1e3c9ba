#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/CCImageView.h"
#include "controls/CCImageViewDelegate.h"
#include "ui/ViewController.h"

class CCImageView;
class CCLabel;
namespace ui {
class Button;
class ScrollView;
}  // namespace ui

// One network picture with pan and pinch, or a grid of thumbnails (two to a
// row, empty addresses leave their place empty) each opening the single view.
class CommonScanPicController : public ui::ViewController, public CCImageViewDelegate {
public:
    CommonScanPicController();
    ~CommonScanPicController() override;

    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::optional<std::vector<std::string>>& urls() const { return urls_; }
    // The pictures' addresses (past CCImageView::kMaxPerScreen the rest is not shown).
    void setUrls(std::vector<std::string> urls) {
        if (urls.size() > CCImageView::kMaxPerScreen) urls.resize(CCImageView::kMaxPerScreen);
        urls_ = std::move(urls);
    }
    const std::optional<std::string>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::string title) { titleLabel_ = std::move(title); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void clickAction(ui::View* sender);
    void imageViewAction(CCImageView* imageView) override;

    CCImageView* imageView() const { return imageView_.get(); }
    const std::vector<std::shared_ptr<CCImageView>>& imageViews() const { return imageViews_; }
    ui::ScrollView* scrollView() const { return scrollView_.get(); }
    CCLabel* titleView() const { return title_.get(); }

private:
    std::optional<std::string> url_;
    std::optional<std::vector<std::string>> urls_;
    std::optional<std::string> titleLabel_;
    std::shared_ptr<CCImageView> imageView_;
    std::vector<std::shared_ptr<CCImageView>> imageViews_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::Button> back_;
    std::shared_ptr<CCLabel> title_;
};
