/*
 * Configures a filterable, paged fire-alarm list for either current or past alarms. The
 * constructor hands fireConfig's captions, paths and columns to the base class, and
 * recordScreenFor turns a row into its record screen, passing on the list's type.
 */
#include "monitoring/FireMonitorView.h"

#include "monitoring/FireMonitorInfoController.h"

namespace {

FilterListConfig fireConfig(int type) {
    FilterListConfig c;
    c.panelTitle = "近一月火警提示";
    c.filters = {{"用户单位：", "--全部--", "unitbuilding"}, {"报警类型：", "--全部--", "statedesc"}};
    // Type 1 alone reads the history paths; another value falls to the current ones.
    bool history = type == 1;
    c.optionPath = history ? "port/fireinmation/%@/GetFireConditionHistory" : "port/fireinmation/%@/GetFireCondition";
    c.pagePath = history ? "port/fireinmation/%@/GetFireDataHistory/%i/" : "port/fireinmation/%@/GetFireData/%i/";
    c.columns = {{"NO.", 80, "eventid"}, {"报警类型", 80, "statedesc"}, {"用户单位", 80, "orgname"},
                 {"报警时间", 80, "doccurtime"}};
    return c;
}

}  // namespace

FireMonitorView::FireMonitorView(const ui::Rect& frame, int type) : FilterListView(frame, type, fireConfig(type)) {}

std::shared_ptr<ui::ViewController> FireMonitorView::recordScreenFor(const nlohmann::json& row) {
    return RecordScreenController::forRow<FireMonitorInfoController>(type(), row);
}
