#pragma once
#include <string>

#include "kit/SegmentContainerController.h"

// A networked unit's record: basic information, fire facilities, buildings
// and key fire sites under a segmented switch, each tab made on first
// choice and kept for the life of the screen.
class NetworkUnitDetailController : public SegmentContainerController {
public:
    enum Tab { BasicInfo = 0, Equipment, Building, Firesite };

    NetworkUnitDetailController();

    // The unit's number, handed to each tab.
    const std::string& id() const { return id_; }
    void setId(std::string id) { id_ = std::move(id); }

private:
    std::string id_;
};
