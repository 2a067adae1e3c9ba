#pragma once
#include "training/NewsListView.h"

// Industry announcements ("行业公告"); rows without a source line.
class IndustryAnnouncementView : public NewsListView {
public:
    explicit IndustryAnnouncementView(const ui::Rect& frame) : NewsListView(frame, {"port/fireinformation/industryannouncement/%i/%@", false, false}) {}
};
