/*
 * Builds one button per title, tags it with its position and becomes its delegate. A tap thus
 * arrives in onCheckedChanged, which moves the check and passes the index to the group's own
 * delegate. _buttonArray shares ownership of the buttons while _currentButton merely points at
 * one, so loadView resets both together.
 */
#include "controls/CCRadioGroup.h"

CCRadioGroup::CCRadioGroup(const ui::Rect& frame, const std::vector<std::string>& titles, int orientation)
    : ui::View(frame), _dataArray(titles), _orientation(orientation) {
    loadView();
}

void CCRadioGroup::loadView() {
    _buttonArray.clear();
    _currentButton = nullptr;
    if (_dataArray.empty()) return;
    double W = frame().width();
    double n = static_cast<double>(_dataArray.size());
    double sum = 7;  // a column: 7 points above, between and below the buttons
    for (std::size_t i = 0; i < _dataArray.size(); ++i) {
        // In a row 300 wide, three buttons start at 0, 100 and 200. In a column of 25-point
        // buttons they start at 7, 39 and 71, and the group's height grows along with them.
        ui::Rect start = _orientation == 0 ? ui::Rect(i * W / n, 0, W - 10, 0) : ui::Rect(3, sum, W - 10, 0);
        auto button = std::make_shared<CCRadioButton>(start, _dataArray[i], 1, false);
        if (_orientation != 0) {
            sum += button->frame().height() + 7;
            ui::Rect f = frame();
            setFrame(ui::Rect(f.x(), f.y(), f.width(), sum));
        }
        button->setTag(static_cast<int>(i));
        if (i == 0) _currentButton = button.get();
        button->setDelegate(this);
        addSubview(button);
        _buttonArray.push_back(button);
    }
}

void CCRadioGroup::onCheckedChanged(CCRadioButton* button) {
    if (!button) return;
    if (_currentButton && _currentButton != button) _currentButton->setCheck(false);
    _currentButton = button;
    // The button set its own flag before reporting; this call makes the image and colour follow.
    button->setCheck(true);
    _checkedIndex = static_cast<unsigned>(button->tag());
    if (_delegate) _delegate->onCheckedChanged(this, _checkedIndex);
}

void CCRadioGroup::checkIndex(unsigned index) {
    if (index >= _buttonArray.size()) return;
    _currentButton = _buttonArray[index].get();
    _currentButton->setCheck(true);
    _checkedIndex = index;
}

std::optional<std::string> CCRadioGroup::checkIndexItem() const {
    // The index can lie past the titles after resetArray: with 4 kept and three new titles, there
    // is no item.
    if (_checkedIndex >= _dataArray.size()) return std::nullopt;
    return _dataArray[_checkedIndex];
}

CCRadioButton* CCRadioGroup::getCheckedRadioButton(unsigned index) const {
    return index < _buttonArray.size() ? _buttonArray[index].get() : nullptr;
}

void CCRadioGroup::resetArray(const std::vector<std::string>& titles) {
    // Walks a copy because removal changes the list of subviews. The old buttons must go here, as
    // loadView empties only its own array.
    for (const auto& s : std::vector<std::shared_ptr<ui::View>>(subviews())) s->removeFromSuperview();
    _dataArray = titles;
    loadView();
}
