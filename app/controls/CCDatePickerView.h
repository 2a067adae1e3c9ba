#pragma once
#include <memory>

#include "controls/CCButton.h"
#include "controls/CCDatePickerDelegate.h"
#include "ui/DatePicker.h"

// A date sheet: the date picker with a blue "设置" and an orange "取消"
// under it. Either button removes the sheet; "设置" hands the picker to the
// delegate. The creating screen places the sheet.
class CCDatePickerView : public ui::View {
public:
    // mode: 0 time, 1 date, 2 date and time, 3 count-down.
    explicit CCDatePickerView(int mode = 1);

    // The picker's tag (the sheet's own stays), telling the delegate which field it is for.
    void setTag(int tag);
    void onclicked(ui::Button* button);

    ui::DatePicker* datePicker() const { return _datePicker.get(); }
    CCButton* setButton() const { return _btnSet.get(); }
    CCButton* cancelButton() const { return _btnCancel.get(); }
    CCDatePickerDelegate* delegate() const { return _delegate; }
    void setDelegate(CCDatePickerDelegate* delegate) { _delegate = delegate; }

private:
    std::shared_ptr<ui::DatePicker> _datePicker;
    std::shared_ptr<CCButton> _btnSet;
    std::shared_ptr<CCButton> _btnCancel;
    CCDatePickerDelegate* _delegate = nullptr;
};
