/*
 * Offers one set of rows as two pages, a list and a chart, through factories that read this
 * controller's members when they run. The rows and field names must therefore be set before a page
 * is built, because a built page does not follow later setter calls.
 */
#include "supervision/SuperviseDetailController.h"

#include "supervision/SuperviseDetailBar.h"
#include "supervision/SuperviseDetailList.h"
#include "ui/Screen.h"

SuperviseDetailController::SuperviseDetailController() : SegmentContainerController({}, TabBar::Hide) {
    setSegments({Segment{"统计列表", Mode::Kept,
                         [this](const ui::Rect&) -> std::shared_ptr<ui::View> {
                             return std::make_shared<SuperviseDetailList>(bodyFrame(), allArray_, fieldOne_, fieldTwo_);
                         }},
                 Segment{"统计柱状图", Mode::Kept, [this](const ui::Rect&) -> std::shared_ptr<ui::View> {
                             return std::make_shared<SuperviseDetailBar>(bodyFrame(), allArray_, fieldOne_, fieldTwo_);
                         }}});
}

// Both factories ignore the rectangle they are passed and use this one, which starts at the
// origin.
ui::Rect SuperviseDetailController::bodyFrame() const {
    // The view's room (the segments' pages follow it).
    return ui::Rect(0, 0, const_cast<SuperviseDetailController*>(this)->view()->bounds().width(), pageHeight());
}

SuperviseDetailList* SuperviseDetailController::listView() const {
    return dynamic_cast<SuperviseDetailList*>(pageView(0));
}

SuperviseDetailBar* SuperviseDetailController::barView() const { return dynamic_cast<SuperviseDetailBar*>(pageView(1)); }
