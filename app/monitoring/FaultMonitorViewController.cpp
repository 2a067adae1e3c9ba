/*
 * Makes the list for a segment; the segment index doubles as the fault type.
 */
#include "monitoring/FaultMonitorViewController.h"

#include "monitoring/FaultView.h"

std::shared_ptr<FilterListView> FaultMonitorViewController::makeList(int index, const ui::Rect& frame) {
    return FilterListView::make<FaultView>(frame, index);
}
