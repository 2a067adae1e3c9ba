#pragma once
#include "kit/WholeListController.h"

// Alarm broadcasts ("警情播报"): the fires announced by the broadcasting
// units, sent whole; a row opens the broadcast's detail.
class AlarmBroadcastController : public WholeListController {
public:
    AlarmBroadcastController();

protected:
    BNetworkHelper::Parameters parameters() const override;
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;
};
