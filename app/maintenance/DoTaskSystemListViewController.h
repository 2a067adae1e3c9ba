#pragma once
#include "maintenance/DoTaskItemList.h"

// The system items of an order: three filter boxes that keep only their
// all-entry, loaded once; every item opens the check screen.
class DoTaskSystemListViewController : public DoTaskItemList {
public:
    DoTaskSystemListViewController();
};
