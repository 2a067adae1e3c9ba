#pragma once
#include "maintenance/DoTaskItemList.h"

// The part items of an order: five filter boxes refilled from the rows, a
// scan button, reloaded every time it appears; a placement item opens the
// placement screen.
class DoTaskListViewController : public DoTaskItemList {
public:
    DoTaskListViewController();
};
