/*
 * Sets up a four-column table of a unit's key fire sites, requested by the unit's number, whose
 * rows open in the common detail host.
 */
#include "units/NetworkFiresiteView.h"

#include "units/CommonDetailShowController.h"

NetworkFiresiteView::NetworkFiresiteView(const ui::Rect& frame, std::string id)
    : ui::View(frame),
      _strId(std::move(id)),
      list_({{"部位名称", 79.25, "Keypositions"},
             {"建筑面积", 79.25, "Constructionarea"},
             {"耐火等级", 79.25, "Fireresistancerating"},
             {"所属建筑", 79.25, "Whichbuilding"}},
            "port/management/VkeySite") {
    setBackgroundColor(ui::Color::whiteColor());
    // Reads _strId when the list asks for its parameters; _strId is declared before list_, so it
    // is destroyed after it.
    list_.parameters = [this] { return BNetworkHelper::Parameters{{"orgname", _strId}}; };
    list_.recordScreenFor = [](const nlohmann::json& row) -> std::shared_ptr<ui::ViewController> {
        auto host = std::make_shared<CommonDetailShowController>();
        host->setMDict(row);
        host->setDetailView(0);
        return host;
    };
    list_.attach(*this);
}
