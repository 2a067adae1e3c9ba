#pragma once
#include <array>
#include <memory>
#include <string>

#include "kit/ScreenFrameController.h"

namespace ui {
class SegmentedControl;
}
class FilterListView;

// Two lists under a segmented switch of the navigation bar: the page of
// segment 0 is made when the screen loads, the other when it is first
// chosen; both are kept, with their rows, choices and page numbers.
class SegmentContainerController : public ScreenFrameController {
public:
    void viewDidLoad() override;
    void valueChanged(ui::SegmentedControl* control);

    ui::SegmentedControl* segmentedControl() const { return _segmentedControl.get(); }
    // The page of a segment (nullptr before it was first shown).
    FilterListView* page(int index) const { return index == 0 || index == 1 ? pages_[index].get() : nullptr; }

protected:
    SegmentContainerController(std::string first, std::string second);
    // The page of a segment, for the frame.
    virtual std::shared_ptr<FilterListView> makePage(int index, const ui::Rect& frame) = 0;

private:
    void show(int index);

    std::array<std::string, 2> titles_;
    std::shared_ptr<ui::SegmentedControl> _segmentedControl;
    std::array<std::shared_ptr<FilterListView>, 2> pages_;
};
