#pragma once

class CCToggleView;

// Told after a panel opened or closed; the screen moves the views below it.
class CCToggleViewDelegate {
public:
    virtual ~CCToggleViewDelegate() = default;
    virtual void toggleAction(CCToggleView* toggleView) {}
};
