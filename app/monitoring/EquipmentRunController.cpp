/*
 * Supplies the lists behind the two segments: index 0 gives the running state, any other index the
 * events.
 */
#include "monitoring/EquipmentRunController.h"

#include "monitoring/EquipmentEventView.h"
#include "monitoring/EquipmentRunView.h"

std::shared_ptr<FilterListView> EquipmentRunController::makeList(int index, const ui::Rect& frame) {
    if (index == 0) return FilterListView::make<EquipmentRunView>(frame);
    return FilterListView::make<EquipmentEventView>(frame);
}
