#pragma once

class CCRadioButton;

// Told when the user checks a radio button.
class CCRadioButtonDelegate {
public:
    virtual ~CCRadioButtonDelegate() = default;
    virtual void onCheckedChanged(CCRadioButton* button) {}
};
