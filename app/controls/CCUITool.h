#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"

namespace ui {
class Button;
class Image;
class Label;
class NavigationItem;
class SegmentedControl;
class View;
}  // namespace ui
class CCLabel;

// Text attributes of segmented controls: colour and font.
struct CCTextAttributes {
    ui::Color color;
    ui::Font font;
};

// The app's look in one place: fonts, colours, themed navigation-bar items,
// the column-title bar of the lists and a picture scaler. Every operation
// builds a new object; sizes that depend on the screen read the main
// screen's bounds at the time of the call.
class CCUITool {
public:
    static ui::Font getDefaultFont(unsigned size);
    static CCTextAttributes getDefaultTextAttribute(unsigned size);
    static ui::Color getDefaultTextColor();
    static double getDefaultHightForLabel();
    // The plain back button ("btn_returns"), 35 × 30, carrying the tag.
    static std::shared_ptr<ui::Button> getDefaultBackView(unsigned tag);
    static std::shared_ptr<ui::Label> getDefaultNavTitleLabel(const std::string& text);
    static ui::Color getToggleSubViewDefaultColor();
    // The column-title bar: 22 points high, one 20-point cell per title with a
    // 1-point gap after each, over a 2-point blue line.
    static std::shared_ptr<ui::View> getTableViewTitleView(const std::vector<std::string>& titles,
                                                           const std::vector<int>& widths);
    static ui::Color getTableViewTitleTopColor();
    static std::shared_ptr<ui::View> getTableViewCellSelectedBackground();
    // A multi-select picker's frame over the key window (the screen without
    // one): as wide as it, 304 high, its top 280 above the window's foot.
    static ui::Rect multiSelectPickerFrame();
    static ui::Color getDefaultBorderColor();
    // The picture stretched into exactly `size` at a scale of 1.
    static std::shared_ptr<ui::Image> image(const std::shared_ptr<ui::Image>& picture, ui::Size size);
    // 0.4 of the width and of the height.
    static std::shared_ptr<ui::Image> imageScaledToHalf(const std::shared_ptr<ui::Image>& picture);
    // The themed back button; hides the item's own back button.
    static std::shared_ptr<ui::Button> getThemeBack(ui::NavigationItem& navigationItem);
    static std::shared_ptr<ui::Button> getThemeRight(const std::shared_ptr<ui::Image>& normal,
                                                     const std::shared_ptr<ui::Image>& high);
    // The navigation-bar title of every screen.
    static std::shared_ptr<CCLabel> getThemeTitle(const std::string& text);
    // The segmented switch of the navigation bar of tabbed screens.
    static std::shared_ptr<ui::SegmentedControl> getThemeSegmented(const std::vector<std::string>& items,
                                                                   bool isFillRight);
};
