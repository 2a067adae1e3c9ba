#pragma once
#include <string>
#include <vector>

namespace ui {

class MultiSelectPickerView;

// Told when a person confirms the choice; a cancel tells nothing.
class MultiSelectPickerViewDelegate {
public:
    virtual ~MultiSelectPickerViewDelegate() = default;
    // The chosen entries and their positions in the entry list, both in entry
    // order (so two entries of one text stay apart); empty when none is checked.
    virtual void multiSelectPickerViewDidChoose(MultiSelectPickerView* picker, const std::vector<std::string>& entries,
                                                const std::vector<int>& positions) {}
};

}  // namespace ui
