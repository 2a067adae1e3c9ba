#pragma once
#include "kit/SegmentContainerController.h"

class CCTabBarController;
class NewsListView;

// Announcements: industry and centre announcements under a segmented switch.
// A page of the news tab container, or pushed alone by the push inbox; the
// lists take the height left by the bars that are there.
class AnnouncementController : public SegmentContainerController {
public:
    AnnouncementController();

    // The tab container holding the screen (nullptr when pushed alone).
    CCTabBarController* tabBar() const;
    // The list of a segment (nullptr before it was first shown).
    NewsListView* list(int index) const;
};
