#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/CCRadioButton.h"
#include "controls/CCRadioButtonDelegate.h"
#include "controls/CCRadioGroupDelegate.h"
#include "ui/View.h"

// A single-choice group of radio buttons built from titles, in a row
// (orientation 0) or a column (1). It starts with no button checked and
// index 0 recorded.
class CCRadioGroup : public ui::View, public CCRadioButtonDelegate {
public:
    CCRadioGroup(const ui::Rect& frame, const std::vector<std::string>& titles, int orientation);

    void loadView();
    // A button the user checked: the check moves to it and is reported.
    void onCheckedChanged(CCRadioButton* button) override;
    // Checks the button at the index without a report (out of range: ignored).
    void checkIndex(unsigned index);
    // The title at the checked index (nothing when the index is past the titles).
    std::optional<std::string> checkIndexItem() const;
    CCRadioButton* getCheckedRadioButton(unsigned index) const;
    // New titles; the checked index is kept and no button is checked.
    void resetArray(const std::vector<std::string>& titles);

    unsigned checkedIndex() const { return _checkedIndex; }
    void setCheckedIndex(unsigned index) { _checkedIndex = index; }
    CCRadioGroupDelegate* delegate() const { return _delegate; }
    void setDelegate(CCRadioGroupDelegate* delegate) { _delegate = delegate; }
    std::size_t count() const { return _buttonArray.size(); }

private:
    std::vector<std::shared_ptr<CCRadioButton>> _buttonArray;
    CCRadioButton* _currentButton = nullptr;
    std::vector<std::string> _dataArray;
    int _orientation;
    unsigned _checkedIndex = 0;
    CCRadioGroupDelegate* _delegate = nullptr;
};
