/*
 * Makes the fire-alarm list of a segment, with the segment's index serving as the list's type.
 */
#include "monitoring/FireMonitorViewController.h"

#include "monitoring/FireMonitorView.h"

std::shared_ptr<FilterListView> FireMonitorViewController::makeList(int index, const ui::Rect& frame) {
    return FilterListView::make<FireMonitorView>(frame, index);
}
