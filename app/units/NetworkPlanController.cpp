/*
 * Sets up the three-column plan list and hands a chosen row, whole, to the detail host, whose view
 * 7 fetches the text by the row's "Num".
 */
#include "units/NetworkPlanController.h"

#include "units/CommonDetailShowController.h"

NetworkPlanController::NetworkPlanController()
    : WholeListController(TabBar::Hide, "单位预案",
                          {{"预案编号", 100, "Num"}, {"预案名称", 100, "Name"}, {"预案类型", 120, "Type"}},
                          "port/management/NetworkingUnits/Planlist") {}

std::shared_ptr<ui::ViewController> NetworkPlanController::recordScreenFor(const nlohmann::json& row) {
    auto host = std::make_shared<CommonDetailShowController>();
    host->setDetailView(7);
    host->setMDict(row);
    return host;
}
