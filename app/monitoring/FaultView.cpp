/*
 * Sets up the fault list for current or history records. The type given to the constructor picks
 * the server paths, is kept by the base class, and is handed on to the detail screen, which uses
 * it to pick its own path.
 */
#include "monitoring/FaultView.h"

#include "monitoring/FaultInfoViewController.h"

namespace {

FilterListConfig faultConfig(int type) {
    FilterListConfig c;
    c.panelTitle = "近一月故障提示";
    c.filters = {{"用户单位：", "--全部--", "unitbuilding"}, {"故障类型：", "--全部--", "faulttype"}};
    bool history = type == 1;
    // The server's paths differ in their capitals.
    c.optionPath = history ? "port/fireinmation/%@/GetFirefaultConditionHistory"
                           : "port/fireinmation/%@/GetfirefaultCondition";
    c.pagePath = history ? "port/fireinmation/%@/GetFirefaultHistory/%i/" : "port/fireinmation/%@/Getfirefault/%i/";
    c.columns = {{"NO.", 80, "faultno"}, {"故障类型", 80, "faulttype"}, {"用户单位", 80, "unitname"},
                 {"故障时间", 80, "doccurtime"}};
    return c;
}

}  // namespace

FaultView::FaultView(const ui::Rect& frame, int type) : FilterListView(frame, type, faultConfig(type)) {}

std::shared_ptr<ui::ViewController> FaultView::recordScreenFor(const nlohmann::json& row) {
    // Passing the type on matters: with 0 for a history row, the detail would ask the
    // current-fault path and omit the confirmation rows.
    return RecordScreenController::forRow<FaultInfoViewController>(type(), row);
}
