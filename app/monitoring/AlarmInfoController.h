#pragma once
#include "kit/RecordScreenController.h"

// The record of an alarm or a fault: rows 0 to 3 narrowed, "位置：" (11)
// opens the floor plan of the record, "单位地址：" (8) the route to the list
// row's coordinates, and on history records "部件名称：" (6) the facility of
// the record's "Tag" in the detail host.
class AlarmInfoController : public RecordScreenController {
public:
    enum Link { ComponentName = 6, UnitAddress = 8, Location = 11 };

protected:
    AlarmInfoController() = default;
    void openLink(int tag) override;
    // The twelve rows of the first group get the links of the type; the
    // second group gets the confirmation pairs of history records.
    RecordConfig alarmConfig(RecordConfig config) const;
};
