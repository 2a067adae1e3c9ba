/*
 * Sets up a segmented control in small grey type with nothing chosen, and can add a holder view
 * with a bare button.
 */
#include "controls/SegementView.h"

#include "controls/CCUITool.h"
#include "ui/Button.h"

// Starts with no segments and keeps the base control's own look; the styling below belongs to the
// other constructor.
SegementView::SegementView(const ui::Rect& frame) : ui::SegmentedControl(frame, {}) {}

SegementView::SegementView(const ui::Rect& frame, const std::vector<std::string>& items)
    : ui::SegmentedControl(frame, items) {
    setTintColor(ui::Color::lightGrayColor());
    CCTextAttributes a = CCUITool::getDefaultTextAttribute(12);
    setTitleTextAttributes(a.font, a.color, ui::ControlState::Normal);
    setSelectedSegmentIndex(NoSegment);
}

SegementView* SegementView::initButton(const ui::Rect& frame, const std::shared_ptr<ui::Image>&, const std::string&) {
    // The button's frame is relative to the holder, so it sits at the holder's corner wherever the
    // frame lies.
    auto holder = std::make_shared<ui::View>(frame);
    holder->addSubview(std::make_shared<ui::Button>(ui::Rect(0, 0, 20, 20), ui::Button::Type::Custom));
    addSubview(holder);
    return this;
}
