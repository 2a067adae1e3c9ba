/*
 * Hands the segmented container two segments, types 0 and 1, whose views are made on demand by the
 * subclass's makeList and given this controller.
 */
#include "kit/FilterListSegmentsController.h"

#include "kit/FilterListView.h"

FilterListSegmentsController::FilterListSegmentsController(std::string first, std::string second)
    : SegmentContainerController({}) {
    std::vector<Segment> segments;
    for (int type : {0, 1}) {
        segments.push_back({type == 0 ? std::move(first) : std::move(second), Mode::Kept,
                            [this, type](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                                // makeList is pure virtual here, so this factory must not run
                                // before the subclass's constructor has finished.
                                auto list = makeList(type, frame);
                                if (list) list->setController(this);
                                return list;
                            },
                            nullptr});
    }
    setSegments(std::move(segments));
}

FilterListView* FilterListSegmentsController::page(int index) const {
    return dynamic_cast<FilterListView*>(pageView(index));
}
