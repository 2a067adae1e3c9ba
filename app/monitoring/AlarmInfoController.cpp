/*
 * Shared part of the alarm and fault record screens: a subclass builds its rows and passes them
 * through alarmConfig, and a tapped link comes back to openLink with the row's index as its tag.
 */
#include "monitoring/AlarmInfoController.h"

#include "kit/ServerReply.h"
#include "units/CommonDetailShowController.h"

// Indexes `config.top` up to 11 unchecked, so the caller must supply at least twelve rows, in the
// order the Link values assume.
RecordConfig AlarmInfoController::alarmConfig(RecordConfig config) const {
    config.narrowRows = 4;
    config.top[UnitAddress].link = config.top[Location].link = true;
    config.top[ComponentName].link = type() == 1;
    if (type() == 1) {
        config.bottom.push_back({"确认结果：", "Confirmexplain"});
        config.bottom.push_back({"确认时间：", "Confirmtime"});
    }
    return config;
}

void AlarmInfoController::openLink(int tag) {
    const auto& r = record();
    switch (tag) {
        case Location:
            openFloorPlan(ServerReply::text(r, "pmturl"), ServerReply::text(r, "FloorPlanX"),
                          ServerReply::text(r, "FloorPlanY"));
            break;
        // The coordinates come from the list row in dictionary(), whereas the floor plan above
        // uses the fetched record.
        case UnitAddress:
            openRoute(ServerReply::number(dictionary(), "fLatitude"), ServerReply::number(dictionary(), "fLongitude"),
                      false);
            break;
        case ComponentName:
            if (type() == 1) {
                auto host = std::make_shared<CommonDetailShowController>();
                host->setMDict(nlohmann::json{{"Tag", ServerReply::text(r, "Tag")}});
                host->setDetailView(3);
                push(host, true);
            }
            break;
        default:
            break;
    }
}
