/*
 * Builds the rows of a fault record, choosing the history or current path by type, and lets
 * alarmConfig add what alarms and faults share.
 */
#include "monitoring/FaultInfoViewController.h"

RecordConfig FaultInfoViewController::recordConfig() const {
    RecordConfig c;
    c.title = "故障详情";
    c.path = type() == 1 ? "port/fireinmation/%@/FirefaultHistory" : "port/fireinmation/%@/firefault";
    c.idKey = "faultno";
    // alarmConfig marks links by position, so "部件名称：" must stay at 6, "单位地址：" at 8 and "位置：" at
    // 11.
    c.top = {{"故障序号：", "faultno"},   {"故障类型：", "faulttype"},  {"首次时间：", "dreceivetime"},
             {"最近时间：", "RecentTime"}, {"报警次数：", "Alarmtimes"}, {"故障来源：", "valarmsourcetext"},
             {"部件名称：", "DeviceName"}, {"用户单位：", "unitname"},   {"单位地址：", "Unitaddress"},
             {"建筑：", "building"},       {"楼层：", "floornum"},       {"位置：", "location"}};
    c.bottom = {{"部件地址：", "deviceaddress"},
                {"监测类型：", "Monitortype"},
                {"监测数据：", "MonitorData"},
                {"监测标准：", "Monitorstandards"}};
    c.closedTitle = "点击查看故障部件信息";
    c.openTitle = "故障部件信息";
    return alarmConfig(std::move(c));
}
