#pragma once

class CCRadioGroup;

// Told when the user checks another button of a group.
class CCRadioGroupDelegate {
public:
    virtual ~CCRadioGroupDelegate() = default;
    virtual void onCheckedChanged(CCRadioGroup* group, unsigned index) {}
};
