/*
 * Builds custom buttons from a pair of pictures, one factory pairing normal with highlighted and
 * the other normal with selected.
 */
#include "controls/UIButtonCCButton.h"

std::shared_ptr<ui::Button> UIButtonCCButton::createWithNormalImageAndHighLighted(
    std::shared_ptr<ui::Image> normal, std::shared_ptr<ui::Image> highlighted, const ui::Rect& frame) {
    auto button = std::make_shared<ui::Button>(frame, ui::Button::Type::Custom);
    button->setImage(std::move(normal), ui::ControlState::Normal);
    button->setImage(std::move(highlighted), ui::ControlState::Highlighted);
    // The highlighted picture alone shows the press, so the automatic change is turned off.
    button->setAdjustsImageWhenHighlighted(false);
    return button;
}

// Nothing here selects the button: the caller has to switch its selected state for the second
// picture to show.
std::shared_ptr<ui::Button> UIButtonCCButton::createWithNormalImageAndSlected(std::shared_ptr<ui::Image> normal,
                                                                              std::shared_ptr<ui::Image> selected,
                                                                              const ui::Rect& frame) {
    auto button = std::make_shared<ui::Button>(frame, ui::Button::Type::Custom);
    // Set as the background, the pictures leave the button's own image free.
    button->setBackgroundImage(std::move(normal), ui::ControlState::Normal);
    button->setBackgroundImage(std::move(selected), ui::ControlState::Selected);
    button->setAdjustsImageWhenHighlighted(false);
    return button;
}
