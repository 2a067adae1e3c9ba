#pragma once

namespace ui {
class View;
}

// The one action every button of a screen targets; buttons are told apart by tag.
class CCButtonDelegate {
public:
    virtual ~CCButtonDelegate() = default;
    virtual void clickAction(ui::View* sender) = 0;
};
