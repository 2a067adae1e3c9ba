/*
 * Builds the shared fonts, colours, buttons, titles and list headers that screens use, and redraws
 * pictures at other sizes. Nothing is cached or kept between calls, so a caller owns what it gets
 * and must attach button actions and add the views itself. The navigation-bar pieces use fixed
 * offsets that are matched to one another, so changing one frame can make it run into its
 * neighbour.
 */
#include "controls/CCUITool.h"

#include "controls/CCLabel.h"
#include "controls/CCSegmentedControl.h"
#include "controls/UIButtonCCButton.h"
#include "ui/Button.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationItem.h"
#include "ui/Screen.h"
#include "ui/SegmentedControl.h"
#include "ui/View.h"
#include "ui/Window.h"

#include <algorithm>

namespace {
// Read anew on each call; a view already built keeps the width it was given.
double screenWidth() { return ui::Screen::mainBounds().width(); }
}  // namespace

ui::Font CCUITool::getDefaultFont(unsigned size) { return ui::Font("Arial", size); }

CCTextAttributes CCUITool::getDefaultTextAttribute(unsigned size) {
    return {getDefaultTextColor(), getDefaultFont(size)};
}

ui::Color CCUITool::getDefaultTextColor() { return ui::Color::blackColor(); }

double CCUITool::getDefaultHightForLabel() { return 28; }

std::shared_ptr<ui::Button> CCUITool::getDefaultBackView(unsigned tag) {
    auto image = ui::Image::imageNamed("btn_returns");
    // One picture serves both states, so a press does not change the button's look.
    auto button = UIButtonCCButton::createWithNormalImageAndHighLighted(image, image, ui::Rect(0, 0, 35, 30));
    button->setTag(static_cast<int>(tag));
    return button;
}

std::shared_ptr<ui::Label> CCUITool::getDefaultNavTitleLabel(const std::string& text) {
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, 260, 44));
    label->setText(text);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setBackgroundColor(ui::Color::clearColor());
    label->setFont(getDefaultFont(18));
    return label;
}

ui::Color CCUITool::getToggleSubViewDefaultColor() { return ui::Color::fromRGB255(255, 252, 234); }

// Lays the cells from left to right, each starting 1 point after the one before: widths of 100, 80
// and 60 start at 0, 101 and 182. The bar spans the screen whatever the widths add up to, and its
// grey shows through the gaps and past the last cell.
std::shared_ptr<ui::View> CCUITool::getTableViewTitleView(const std::vector<std::string>& titles,
                                                          const std::vector<int>& widths) {
    double width = screenWidth();
    auto bar = std::make_shared<ui::View>(ui::Rect(0, 0, width, 22));
    bar->setBackgroundColor(ui::Color::fromRGB255(153, 153, 153));
    // A title without a width has no column to go into.
    std::size_t n = std::min(titles.size(), widths.size());
    double x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) x += widths[i - 1] + 1;
        auto cell = std::make_shared<ui::Label>(ui::Rect(x, 0, widths[i], 20));
        cell->setText(titles[i]);
        cell->setTextAlignment(ui::TextAlignment::Center);
        cell->setBackgroundColor(ui::Color::fromRGB255(221, 225, 232));
        cell->setFont(getDefaultFont(13));
        bar->addSubview(cell);
    }
    // Starts where the 20-point cells end and fills the remaining 2 points of the bar.
    auto line = std::make_shared<ui::View>(ui::Rect(0, 20, width, 2));
    line->setBackgroundColor(ui::Color::fromRGB255(111, 165, 245));
    bar->addSubview(line);
    return bar;
}

ui::Color CCUITool::getTableViewTitleTopColor() { return ui::Color::fromRGB255(205, 104, 57); }

// Repeats the RGB values of getToggleSubViewDefaultColor as its own literal, so changing one
// leaves the other as it is.
std::shared_ptr<ui::View> CCUITool::getTableViewCellSelectedBackground() {
    auto view = std::make_shared<ui::View>();
    view->setBackgroundColor(ui::Color::fromRGB255(255, 252, 234));
    return view;
}

ui::Color CCUITool::getDefaultBorderColor() { return ui::Color::fromRGB255(205, 104, 57); }

// Returns null for a missing picture, for a width or height of zero or less, and when no bitmap
// can be made, so callers must check. The proportions follow the requested size, not the picture.
std::shared_ptr<ui::Image> CCUITool::image(const std::shared_ptr<ui::Image>& picture, ui::Size size) {
    if (!picture || size.width <= 0 || size.height <= 0) return nullptr;
    auto ctx = ui::GraphicsContext::createBitmap(size, 1.0);
    if (!ctx) return nullptr;
    ctx->drawImage(*picture, ui::Rect(0, 0, size.width, size.height));
    return ctx->makeImage();
}

// The factor is 0.4, not a half: a picture of 200 by 100 becomes 80 by 40. The null check has to
// come before the size is read.
std::shared_ptr<ui::Image> CCUITool::imageScaledToHalf(const std::shared_ptr<ui::Image>& picture) {
    if (!picture) return nullptr;
    ui::Size s = picture->size();
    return image(picture, {s.width * 0.4, s.height * 0.4});
}

// Changes the navigation item as well as building the button: with the item's own back button
// hidden, the caller has to show this one and give it an action.
std::shared_ptr<ui::Button> CCUITool::getThemeBack(ui::NavigationItem& navigationItem) {
    auto button = UIButtonCCButton::createWithNormalImageAndHighLighted(
        ui::Image::imageNamed("back_nor"), ui::Image::imageNamed("back_pre"), ui::Rect(5, 7, 50, 30));
    navigationItem.setHidesBackButton(true);
    return button;
}

std::shared_ptr<ui::Button> CCUITool::getThemeRight(const std::shared_ptr<ui::Image>& normal,
                                                    const std::shared_ptr<ui::Image>& high) {
    // Ends 5 points short of the right edge: on a screen 320 wide it covers x 285 to 315.
    return UIButtonCCButton::createWithNormalImageAndHighLighted(normal, high,
                                                                 ui::Rect(screenWidth() - 35, 7, 30, 30));
}

std::shared_ptr<CCLabel> CCUITool::getThemeTitle(const std::string& text) {
    // Leaves 60 points free on both sides, which clears the back button, ending at x 55, and the
    // right button, starting 35 points before the edge.
    auto label = std::make_shared<CCLabel>(ui::Rect(60, 8, screenWidth() - 120, 30), 1);
    label->setFont(getDefaultFont(18));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setVerticalAlignment(1);
    label->setText(text);
    return label;
}

std::shared_ptr<ui::SegmentedControl> CCUITool::getThemeSegmented(const std::vector<std::string>& items,
                                                                  bool isFillRight) {
    double w = screenWidth();
    // Filling to the right leaves 10 points at the edge, otherwise 60 stay free for a right
    // button: on a width of 320 the control ends at 310 or at 260.
    ui::Rect frame = isFillRight ? ui::Rect(60, 4, w - 70, 36) : ui::Rect(60, 4, w - 120, 36);
    return std::make_shared<CCSegmentedControl>(frame, items);
}

// The height exceeds the 280-point offset, so the lowest 24 points lie below the window: in one
// 480 high the picker runs from 200 to 504.
ui::Rect CCUITool::multiSelectPickerFrame() {
    const ui::Rect room = ui::Window::keyWindow() ? ui::Window::keyWindow()->bounds() : ui::Screen::mainBounds();
    return ui::Rect(0, room.height() - 280, room.width(), 304);
}
