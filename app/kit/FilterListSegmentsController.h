#pragma once
#include <memory>
#include <string>

#include "kit/SegmentContainerController.h"

class FilterListView;

// Two filter lists under the segmented switch, the current list (type 0)
// and the history list (type 1): each made when its segment is first
// chosen, then kept with its rows, choices and page number.
class FilterListSegmentsController : public SegmentContainerController {
public:
    // The list of a segment (nullptr before it was first shown).
    FilterListView* page(int index) const;

protected:
    FilterListSegmentsController(std::string first, std::string second);
    // The list of the type, for the frame.
    virtual std::shared_ptr<FilterListView> makeList(int type, const ui::Rect& frame) = 0;
};
