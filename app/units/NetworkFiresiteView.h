#pragma once
#include <string>

#include "kit/WholeList.h"
#include "ui/View.h"

// The unit record's "防火部位" tab: the unit's key fire sites, each opening
// its detail in the detail host.
class NetworkFiresiteView : public ui::View {
public:
    // Starts loading when the tab first shows.
    NetworkFiresiteView(const ui::Rect& frame, std::string id);

    void setController(ui::ViewController* controller) { list_.setController(controller); }
    WholeList& list() { return list_; }

private:
    std::string _strId;
    WholeList list_;
};
