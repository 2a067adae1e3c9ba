/*
 * Configures the area list for units and opens a row's record screen with the row's "No" as the
 * unit's number.
 */
#include "units/NetworkUnitListView.h"

#include "kit/ServerReply.h"
#include "units/NetworkUnitDetailController.h"

NetworkUnitListView::NetworkUnitListView(const ui::Rect& frame) : AreaUnitListView(frame, unitListConfig()) {}

std::shared_ptr<ui::ViewController> NetworkUnitListView::recordScreenFor(const nlohmann::json& row) {
    auto screen = std::make_shared<NetworkUnitDetailController>();
    screen->setId(ServerReply::text(row, "No"));
    return screen;
}
