/*
 * Sets up the filtered, paged list of alarm events and opens the detail screen for a chosen row.
 * The configuration starts from the devices preset, and what is set here overrides it.
 */
#include "monitoring/EquipmentEventView.h"

#include "monitoring/EquipmentEventDetailController.h"

namespace {

FilterListConfig eventConfig() {
    FilterListConfig c = FilterListConfig::devices();
    c.panelTitle = "近一月报警事件";
    c.titleFrame = ui::Rect(5, 2, 75, 25);
    c.filters = {{"用户单位：", "--全部单位--", "unitbuilding"},
                 {"报警事件：", "--全部事件--", "Informationtype"},
                 {"系统类型：", "--全部类型--", "SystemType"}};
    // The title ends at 2 + 25 = 27, so the filters start at 29; the remaining 110 - 29 = 81 gives
    // three filters 27 each.
    c.panelHeight = 110;
    c.firstRowY = 29;
    c.barHeight = 30;
    c.optionPath = "port/fireinmation/%@/GetmonitorCondition";
    c.pagePath = "port/fireinmation/%@/Getmonitor/%i/";
    c.columns = {{"NO.", 80, "fireno"}, {"报警事件", 80, "informationtype"}, {"用户单位", 80, "unitbuilding"},
                 {"最近时间", 80, "informationtime"}};
    return c;
}

}  // namespace

EquipmentEventView::EquipmentEventView(const ui::Rect& frame) : FilterListView(frame, 0, eventConfig()) {}

std::shared_ptr<ui::ViewController> EquipmentEventView::recordScreenFor(const nlohmann::json& row) {
    return RecordScreenController::forRow<EquipmentEventDetailController>(0, row);
}
