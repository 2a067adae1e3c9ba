#pragma once

class CCImagePickerView;

class CCImagePickerViewDelegate {
public:
    virtual ~CCImagePickerViewDelegate() = default;
    // The slot has taken itself off the screen.
    virtual void deleteAction(CCImagePickerView* slot) {}
    // The slot's description has ended editing.
    virtual void descriptionDidEndEditing(CCImagePickerView* slot) {}
};
