#pragma once
#include <memory>

#include "kit/ScreenFrameController.h"

class NetworkUnitListView;

// "联网单位": the networked units of the user's grid (first page of the area
// group), filtered by area, a name keyword or a scanned unit tag.
class NetworkUnitController : public ScreenFrameController {
public:
    NetworkUnitController();

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    NetworkUnitListView* list() const { return list_.get(); }

private:
    std::shared_ptr<NetworkUnitListView> list_;
};
