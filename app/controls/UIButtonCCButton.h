#pragma once
#include <memory>

#include "ui/Button.h"

// Factories of the app's image buttons (custom type, no image darkening
// while highlighted): the drop-down list, the panels, the navigation-bar
// buttons and the tab strip use them.
class UIButtonCCButton {
public:
    // The two images are the button's image when normal and when highlighted.
    static std::shared_ptr<ui::Button> createWithNormalImageAndHighLighted(std::shared_ptr<ui::Image> normal,
                                                                           std::shared_ptr<ui::Image> highlighted,
                                                                           const ui::Rect& frame);
    // The two images are the button's background when normal and when selected.
    static std::shared_ptr<ui::Button> createWithNormalImageAndSlected(std::shared_ptr<ui::Image> normal,
                                                                       std::shared_ptr<ui::Image> selected,
                                                                       const ui::Rect& frame);
};
