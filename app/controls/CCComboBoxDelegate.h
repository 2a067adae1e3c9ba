#pragma once

class CCComboBox;

// Told of a pick in a drop-down list (screens with several boxes tell them
// apart by the box or its tag).
class CCComboBoxDelegate {
public:
    virtual ~CCComboBoxDelegate() = default;
    virtual void selected(CCComboBox* comboBox, unsigned index) {}
};
