/*
 * Sets colours, title fonts and the first selection once, in the constructor; later behaviour is
 * the base class's.
 */
#include "controls/CCSegmentedControl.h"

#include "controls/CCUITool.h"

CCSegmentedControl::CCSegmentedControl(const ui::Rect& frame, const std::vector<std::string>& items)
    : ui::SegmentedControl(frame, items) {
    setTintColor(ui::Color::lightGrayColor());
    CCTextAttributes a = CCUITool::getDefaultTextAttribute(14);
    setTitleTextAttributes(a.font, a.color, ui::ControlState::Normal);
    // Name, size and colour match the normal title, so only the weight differs.
    setTitleTextAttributes(ui::Font(a.font.fontName(), a.font.pointSize(), true), a.color, ui::ControlState::Selected);
    setSegmentFillColors(ui::Color::lightGrayColor(), ui::Color::whiteColor());
    setSelectedSegmentIndex(0);
}
