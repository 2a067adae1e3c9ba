/*
 * Shows two announcement lists as the segments of one switch; list() finds one by casting its
 * segment's page view, so a missing page or another kind of view gives nullptr.
 */
#include "training/AnnouncementController.h"

#include "kit/CCTabBarController.h"
#include "training/CenterAnnouncementView.h"
#include "training/IndustryAnnouncementView.h"

AnnouncementController::AnnouncementController() : SegmentContainerController({}, TabBar::Show) {
    setSegments({InfoListView::segment<IndustryAnnouncementView>("行业公告", this),
                 InfoListView::segment<CenterAnnouncementView>("中心公告", this)});
}

CCTabBarController* AnnouncementController::tabBar() const { return CCTabBarController::of(this); }

NewsListView* AnnouncementController::list(int index) const { return dynamic_cast<NewsListView*>(pageView(index)); }
