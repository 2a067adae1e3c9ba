#include "controls/CCSegmentedControl.h"

#include "controls/CCUITool.h"

CCSegmentedControl::CCSegmentedControl(const ui::Rect& frame, const std::vector<std::string>& items)
    : ui::SegmentedControl(frame, items) {
    setTintColor(ui::Color::lightGrayColor());
    CCTextAttributes a = CCUITool::getDefaultTextAttribute(14);
    setTitleTextAttributes(a.font, a.color, ui::ControlState::Normal);
    setSelectedSegmentIndex(0);
}
