/*
 * Builds the rows of a fire alarm record, with the history path for type 1 and the current one
 * otherwise, and finishes them through alarmConfig.
 */
#include "monitoring/FireMonitorInfoController.h"

RecordConfig FireMonitorInfoController::recordConfig() const {
    RecordConfig c;
    c.title = "火警详情";
    c.path = type() == 1 ? "port/fireinmation/%@/FireDataHistory" : "port/fireinmation/%@/FireData";
    c.idKey = "eventid";
    // The keys differ from the fault record's, but the order must match: alarmConfig turns rows 6,
    // 8 and 11 into links by index.
    c.top = {{"报警序号：", "eventid"},   {"报警类型：", "statedesc"},      {"首次时间：", "dreceivetime"},
             {"最近时间：", "RecentTime"}, {"报警次数：", "Alarmtimes"},     {"报警来源：", "valarmsourcetext"},
             {"部件名称：", "DeviceName"}, {"用户单位：", "orgname"},        {"单位地址：", "Unitaddress"},
             {"建筑：", "sitename"},       {"楼层：", "floornum"},           {"位置：", "location"}};
    c.bottom = {{"部件地址：", "deviceaddress"},
                {"监测类型：", "Monitortype"},
                {"监测数据：", "MonitorData"},
                {"监测标准：", "Monitorstandards"}};
    c.closedTitle = "点击查看报警部件信息";
    c.openTitle = "报警部件信息";
    c.logsRecord = true;
    // Must come last: for type 1 it appends two confirmation rows to the four in `bottom`, which
    // an assignment afterwards would discard.
    return alarmConfig(std::move(c));
}
