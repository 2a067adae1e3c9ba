#include "monitoring/FireMonitorViewController.h"

#include "monitoring/FireMonitorView.h"

std::shared_ptr<FilterListView> FireMonitorViewController::makePage(int index, const ui::Rect& frame) {
    return FilterListView::make<FireMonitorView>(frame, index);
}
