#pragma once
#include <string>

#include "kit/WholeList.h"
#include "ui/View.h"

// The unit record's "建筑物" tab: the unit's buildings, each opening its
// building record.
class NetworkBuildingView : public ui::View {
public:
    // Starts loading when the tab first shows.
    NetworkBuildingView(const ui::Rect& frame, std::string id);

    void setController(ui::ViewController* controller) { list_.setController(controller); }
    WholeList& list() { return list_; }

private:
    std::string _strId;
    WholeList list_;
};
