#pragma once
#include "training/NewsListView.h"

// Centre announcements ("中心公告"); rows without a source line.
class CenterAnnouncementView : public NewsListView {
public:
    explicit CenterAnnouncementView(const ui::Rect& frame) : NewsListView(frame, {"port/fireinformation/centerannouncement/%i/%@", false, false}) {}
};
