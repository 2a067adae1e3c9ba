/*
 * Builds a sheet from a picker and two buttons, whose taps both run onclicked: it takes the sheet
 * off its superview and, for the button tagged 1, hands the picker to the delegate.
 */
#include "controls/CCDatePickerView.h"

#include <algorithm>

namespace {
constexpr ui::Color kSheet{0.93, 0.93, 0.94, 1};
}

CCDatePickerView::CCDatePickerView(int mode) {
    setBackgroundColor(kSheet);
    _datePicker = std::make_shared<ui::DatePicker>();
    // A mode outside 0 to 3 falls to the nearest end, so 7 becomes 3 and -1 becomes 0.
    _datePicker->setDatePickerMode(static_cast<ui::DatePicker::Mode>(std::clamp(mode, 0, 3)));
    _datePicker->setBackgroundColor(kSheet);
    ui::Rect p = _datePicker->frame();
    _datePicker->setFrame(ui::Rect(0, 0, p.width(), p.height()));
    setFrame(ui::Rect(0, 0, p.width(), p.height()));
    addSubview(_datePicker);
    double y = p.height() + 5;
    _btnSet = std::make_shared<CCButton>(ui::Rect(10, y, 145, 37.5), CCButton::Blue, "设置");
    _btnSet->ui::View::setTag(1);
    _btnCancel = std::make_shared<CCButton>(ui::Rect(165, y, 145, 37.5), CCButton::Orange, "取消");
    _btnCancel->ui::View::setTag(2);
    for (const auto& b : {_btnSet, _btnCancel}) {
        ui::Button* raw = b.get();
        b->addTarget(this, [this, raw](ui::Control*) { onclicked(raw); }, ui::ControlEvent::TouchUpInside);
        addSubview(b);
    }
    // The buttons have 5 points above and below them: a picker 200 high gives a sheet 247.5 high.
    setFrame(ui::Rect(0, 0, p.width(), p.height() + 37.5 + 10));
}

void CCDatePickerView::setTag(int tag) { _datePicker->setTag(tag); }

void CCDatePickerView::onclicked(ui::Button* button) {
    // The superview may hold the last reference to the sheet.
    auto keep = sharedFromThis();
    removeFromSuperview();
    if (button && button->tag() == 1 && _delegate) _delegate->datePicker(_datePicker.get());
}
