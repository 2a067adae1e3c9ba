#pragma once
#include <memory>

#include "maintenance/ServiceJobList.h"

// The user's open service jobs.
class OnlineListView : public ServiceJobList {
public:
    // Builds the list and starts its first load.
    static std::shared_ptr<OnlineListView> create(const ui::Rect& frame);
    static Twin twinData();

private:
    explicit OnlineListView(const ui::Rect& frame) : ServiceJobList(frame, twinData()) {}
};
