#pragma once
#include <memory>

#include "kit/ScreenFrameController.h"

class FilterListView;

// Gateway online state ("联网在线"): the transmission gateways page by page,
// filtered by grid area (county, street, community, from the server's area
// tree) and by connection state; a row opens the gateway's history.
class NetOnlineController : public ScreenFrameController {
public:
    NetOnlineController() : ScreenFrameController(TabBar::Show) {}

    void viewDidLoad() override;
    FilterListView* list() const { return list_.get(); }

private:
    std::shared_ptr<FilterListView> list_;
};
