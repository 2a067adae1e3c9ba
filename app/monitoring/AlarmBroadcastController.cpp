/*
 * Sets up a whole-list screen with four columns fed from "port/firehistory", and opens a detail
 * screen on the record of the chosen row.
 */
#include "monitoring/AlarmBroadcastController.h"

#include "monitoring/AlarmBroadcastDetailController.h"
#include "Model/ScreenSession.h"

AlarmBroadcastController::AlarmBroadcastController()
    : WholeListController(TabBar::Hide, "警情播报",
                          {{"NO.", 80, "Fireno"},
                           {"发生时间", 80, "Occurtime"},
                           {"发生单位", 80, "Unit"},
                           {"播报单位", 80, "Broadcastunit"}},
                          "port/firehistory") {}

// The account is read at each call, so the parameters carry the one current at that moment.
BNetworkHelper::Parameters AlarmBroadcastController::parameters() const { return {{"name", ScreenSession::account()}}; }

std::shared_ptr<ui::ViewController> AlarmBroadcastController::recordScreenFor(const nlohmann::json& row) {
    auto detail = std::make_shared<AlarmBroadcastDetailController>();
    detail->setDetailDictionary(row);
    return detail;
}
