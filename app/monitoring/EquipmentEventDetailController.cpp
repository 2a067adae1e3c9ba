/*
 * Describes the record screen of an alarm event and handles its two links. The rows' positions in
 * `top` tie the halves together: a link's tag is its row index, and openLink compares it with the
 * Link values.
 */
#include "monitoring/EquipmentEventDetailController.h"

#include "kit/ServerReply.h"

RecordConfig EquipmentEventDetailController::recordConfig() const {
    RecordConfig c;
    c.title = "事件基本信息";
    c.path = "port/fireinmation/%@/monitor";
    c.idKey = "fireno";
    // Counting from 0, "单位地址：" is row 8 and "位置：" row 11; inserting or moving a row above them
    // means changing UnitAddress and Location too.
    c.top = {{"报警序号：", "fireno"},
             {"报警事件：", "informationtype"},
             {"首次时间：", "informationtime"},
             {"最近时间：", "receivetime"},
             {"报警次数：", "Alarmnum"},
             {"报警来源：", "valarmsourcetext"},
             {"部件类型：", "componenttype"},
             {"用户单位：", "unitbuilding"},
             {"单位地址：", "uniteaddress", true},
             {"建       筑：", "building"},
             {"楼       层：", "flore"},
             {"位置：", "location", true}};
    c.bottom = {{"部件地址：", "componentaddress"},
                {"监测类型：", "Monitortype"},
                {"单位：", "MonitorUnit"},
                {"监测数据：", "MonitorData"},
                {"监测标准：", "Monitorstandards"}};
    return c;
}

void EquipmentEventDetailController::openLink(int tag) {
    // The route takes its position from the list row, the floor plan its image and point from the
    // fetched record.
    if (tag == UnitAddress)
        openRoute(ServerReply::number(dictionary(), "fLatitude"), ServerReply::number(dictionary(), "fLongitude"),
                  true);
    else if (tag == Location)
        openFloorPlan(ServerReply::text(record(), "pmturl"), ServerReply::text(record(), "FloorPlanX"),
                      ServerReply::text(record(), "FloorPlanY"));
}
