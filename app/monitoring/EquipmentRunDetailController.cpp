/*
 * Shows a monitored device's record and answers its four links. recordConfig lays out the rows,
 * valueText replaces the text of two of them, and openLink acts on the tag of the tapped row. Tags
 * are row indexes within a group, so links of both groups meet in the same switch and must not
 * share an index.
 */
#include "monitoring/EquipmentRunDetailController.h"

#include "monitoring/EquipmentRunDetailHisController.h"
#include "kit/ServerReply.h"

RecordConfig EquipmentRunDetailController::recordConfig() const {
    RecordConfig c;
    c.title = "实时数据基本信息";
    c.path = "port/fireinmation/Realtimestatus/";
    c.idKey = "Devicelabel";
    c.idParam = "id";
    // Row 2 here, "运行状态：", has to stay without a link, because tag 2 already stands for "最近事件：" in
    // the second group.
    c.top = {{"设备标签：", "Devicelabel"},
             {"设备名称：", "Devicename"},
             {"运行状态：", "DeviceStatus"},
             {"监测类型：", "Monitortype"},
             {"监测数据：", "MonitorData", true},
             {"监测标准：", "Monitorstandards"},
             {"用户单位：", "unitbuilding"},
             {"单位地址：", "uniteaddress", true},
             {"建      筑：", "building"},
             {"楼      层：", "floor"},
             {"位      置：", "Location", true}};
    // The second group's "最近事件：" is a link as well (tag 2).
    c.bottom = {{"采样时间：", "Samplingtime"},     {"部件地址：", "componentaddress"},
                {"最近事件：", "Recentevents", true}, {"管理状态：", "Managementstate"},
                {"生命周期：", "Lifecycle"},        {"完好程度：", "暂无"}};
    return c;
}

// Pads the split parts to three before indexing, so "1,2" gives "机号：1  回路：2  地址：" with nothing
// after the last label. Parts beyond the third are ignored, and no parts at all give an empty
// string rather than bare labels.
std::string EquipmentRunDetailController::componentAddress(const nlohmann::json& record) {
    std::vector<std::string> parts = ServerReply::split(record, "componentaddress");
    if (parts.empty()) return {};
    parts.resize(std::max<std::size_t>(parts.size(), 3));
    return "机号：" + parts[0] + "  回路：" + parts[1] + "  地址：" + parts[2];
}

// Handles the rows that are not plain fields and leaves the others to the base class.
std::string EquipmentRunDetailController::valueText(const RecordRow& row, const nlohmann::json& record) const {
    if (row.key == "componentaddress") return componentAddress(record);
    // No field of the server holds the state of repair.
    if (row.key == "暂无") return "暂无";
    return RecordScreenController::valueText(row, record);
}

void EquipmentRunDetailController::openLink(int tag) {
    const auto& r = record();
    switch (tag) {
        case RecentEvents: {
            auto events = std::make_shared<EquipmentRunDetailHisController>();
            // The label is set before the push because the events screen sends it as its "id"
            // parameter.
            events->setDeviceLabel(ServerReply::text(r, "Devicelabel"));
            push(events, true);
            break;
        }
        case MonitorData:
            initData();
            break;
        case UnitAddress:
            // Here the coordinates come from the fetched record, under "Latitude" and "Longitude",
            // not from the list row's "fLatitude" and "fLongitude".
            openRoute(ServerReply::number(r, "Latitude"), ServerReply::number(r, "Longitude"), true);
            break;
        case Location:
            openFloorPlan(ServerReply::text(r, "Pmturl"), ServerReply::text(r, "FloorPlanX"),
                          ServerReply::text(r, "FloorPlanY"));
            break;
        default:
            break;
    }
}
