#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/TabBarController.h"

namespace ui {
class Button;
class Control;
class Image;
class ImageView;
}  // namespace ui

// The tab container of every feature group: the toolkit's tab bar stays
// hidden and a strip of 64-point image buttons lies over the bottom of the
// view instead. Pages whose competence entry is exactly "0" are dropped,
// with their two images, before anything is shown.
class CCTabBarController : public ui::TabBarController {
public:
    static constexpr double kButtonWidth = 64;
    static constexpr double kStripHeight = 49;
    static constexpr double kChangeDuration = 0.3;
    static constexpr double kSlideDuration = 0.35;

    // competence: the user's flag list of the group; nothing keeps every page.
    CCTabBarController(const std::vector<std::shared_ptr<ui::ViewController>>& controllers,
                       const std::vector<std::string>& tabbarNormalImageNames,
                       const std::vector<std::string>& tabbarSelectedImageNames,
                       const std::optional<std::vector<std::string>>& competence);

    void showCCTabBar();
    void hideCCTabBar();
    // A tap on a tab button: the indicator moves, then the page changes.
    void tarbarChanged(ui::Control* sender);
    void setCCTabBarBackgroundImage(std::shared_ptr<ui::Image> image);
    void setCCSelectedIndicatorImage(std::shared_ptr<ui::Image> image);

    ui::Button* selectedButton() const { return _selectedButton.get(); }
    void setSelectedButton(std::shared_ptr<ui::Button> button) { _selectedButton = std::move(button); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // A tab button's width: kButtonWidth, or the view's width shared by the tabs when less.
    double tabWidth();

    // The strip, its indicator and whether it is in place.
    ui::ImageView* tabStrip() const { return _tarbarImageView.get(); }
    ui::ImageView* selectedIndicator() const { return _selectedIndicatroView.get(); }
    bool isShow() const { return _isShow; }
    // The image names of the tabs kept after the drop.
    const std::vector<std::string>& normalImageNames() const { return normalNames_; }
    const std::vector<std::string>& selectedImageNames() const { return selectedNames_; }

    // The container that holds a page (nullptr when it is not in one).
    static CCTabBarController* of(const ui::ViewController* page);

private:
    std::shared_ptr<ui::ImageView> _tarbarImageView;
    std::shared_ptr<ui::Button> _selectedButton;
    std::shared_ptr<ui::ImageView> _selectedIndicatroView;
    bool _isShow = true;
    std::vector<std::string> normalNames_, selectedNames_;
};
