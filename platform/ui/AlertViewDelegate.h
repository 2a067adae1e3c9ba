#pragma once

namespace ui {

class AlertView;

// Optional operations. Button indexes: the cancel button first (0) when
// there is one, then the other buttons in order.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView* alertView, int buttonIndex) {}
    virtual void willDismissWithButtonIndex(AlertView* alertView, int buttonIndex) {}
    virtual void didDismissWithButtonIndex(AlertView* alertView, int buttonIndex) {}
};

}  // namespace ui
