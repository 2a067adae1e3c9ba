/*
 * Lists a building's gateways in a WholeList and opens a tapped one in the detail host. The list
 * is requested by the building's "No", taken from the data the view is made with.
 */
#include "units/BuildingGatewayView.h"

#include "kit/ServerReply.h"
#include "units/CommonDetailShowController.h"

BuildingGatewayView::BuildingGatewayView(const ui::Rect& frame, const nlohmann::json& data)
    : ui::View(frame),
      mDict_(data),
      // The building's number is one component of the path, whatever it holds.
      list_({{"网关地址", 146, "Gatewayaddress"}, {"网关类型", 86, "Gatewaytype"}, {"网关状态", 86, "GateStatus"}},
            "port/management/NetworkingUnits/Gateway/%@/null", {ServerReply::text(data, "No")}) {
    setBackgroundColor(ui::Color::whiteColor());
    list_.recordScreenFor = [this](const nlohmann::json& row) -> std::shared_ptr<ui::ViewController> {
        // The row is constant, so the building's name is added to a copy.
        nlohmann::json gateway = row;
        gateway["Building"] = ServerReply::text(mDict_, "Constructionsname");
        auto host = std::make_shared<CommonDetailShowController>();
        host->setMDict(std::move(gateway));
        // Number 2 is GatewayDetailView in the host's table.
        host->setDetailView(2);
        return host;
    };
    list_.attach(*this);
}
