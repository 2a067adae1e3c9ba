/*
 * Sets up a whole-list screen of one gateway's events, giving its title, columns and request path.
 */
#include "monitoring/NetOnlineHistoryController.h"

NetOnlineHistoryController::NetOnlineHistoryController()
    : WholeListController(TabBar::Hide, "传输设备近一个月历史",
                          {{"单位名称", 110, "UnitName"}, {"时间", 110, "Time"}, {"事件", 100, "Event"}},
                          "port/management/networkOnlineDetail") {}
