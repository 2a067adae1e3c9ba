#pragma once

namespace ui {
class DatePicker;
}

// Told when "设置" is tapped on a date sheet; reads the picker's date and tag.
class CCDatePickerDelegate {
public:
    virtual ~CCDatePickerDelegate() = default;
    virtual void datePicker(ui::DatePicker* datePicker) {}
};
