/*
 * Sets up a ready-made list with three columns, a server path and two functions, then attaches it
 * to this view. A tapped row goes whole to the building screen.
 */
#include "units/NetworkBuildingView.h"

#include "units/BuildingDetailController.h"

NetworkBuildingView::NetworkBuildingView(const ui::Rect& frame, std::string id)
    : ui::View(frame),
      _strId(std::move(id)),
      list_({{"建筑物名称", 121, "Constructionsname"}, {"使用性质", 121, "Usenatrue"}, {"耐火等级", 76, "Fireresistancerating"}},
            "port/management/NetworkingUnits/Constructions") {
    setBackgroundColor(ui::Color::whiteColor());
    // Reads _strId through this whenever it is called, so the list must not outlive the view.
    list_.parameters = [this] { return BNetworkHelper::Parameters{{"Unitename", _strId}}; };
    list_.recordScreenFor = [](const nlohmann::json& row) -> std::shared_ptr<ui::ViewController> {
        auto screen = std::make_shared<BuildingDetailController>();
        screen->setMDict(row);
        return screen;
    };
    list_.attach(*this);
}
