#pragma once
#include <memory>

#include "maintenance/ServiceJobList.h"

// The user's finished service jobs.
class HistoryListView : public ServiceJobList {
public:
    // Builds the list and starts its first load.
    static std::shared_ptr<HistoryListView> create(const ui::Rect& frame);
    static Twin twinData();

private:
    explicit HistoryListView(const ui::Rect& frame) : ServiceJobList(frame, twinData()) {}
};
