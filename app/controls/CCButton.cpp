/*
 * Dresses a custom button once, at construction: the style picks the picture names for the normal
 * and highlighted states, and background turns each name into a stretchable image. The style is
 * not kept, so a later change of look has to go through the button's own setters.
 */
#include "controls/CCButton.h"

#include "controls/CCUITool.h"
#include "ui/Image.h"

namespace {

std::shared_ptr<ui::Image> background(const char* name) {
    auto image = ui::Image::imageNamed(name);
    // Yields nullptr when the picture is not found, so the insets are never applied to a missing
    // image.
    return image ? image->resizableImageWithCapInsets(CCButton::kCapInsets, ui::ImageResizingMode::Stretch) : nullptr;
}

}  // namespace

CCButton::CCButton(const ui::Rect& frame, int style, const std::string& title) : ui::Button(frame, Type::Custom) {
    setTitle(title, ui::ControlState::Normal);
    setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    titleLabel().setFont(CCUITool::getDefaultFont(14));
    setAdjustsImageWhenHighlighted(false);
    const char* normal = nullptr;
    const char* highlighted = nullptr;
    switch (style) {
        case Blue:
            normal = "button_blue_normal";
            highlighted = "button_blue_highlighted";
            break;
        case Orange:
            normal = "button_orange_normal";
            highlighted = "button_orange_highlighted";
            break;
        case Return:
            // One picture serves both states, so the background stays the same while pressed.
            normal = highlighted = "btn_returns";
            break;
        // Any other style number leaves both names null, and only the disabled background is set.
        default:
            break;
    }
    if (normal) setBackgroundImage(background(normal), ui::ControlState::Normal);
    if (highlighted) setBackgroundImage(background(highlighted), ui::ControlState::Highlighted);
    setBackgroundImage(background("gray"), ui::ControlState::Disabled);
}
