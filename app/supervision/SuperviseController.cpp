/*
 * Fills a three-page segmented screen with statistics views, each built by a factory lambda rather
 * than directly in the constructor. One shared helper prepares whatever view a factory creates
 * before the page is handed over. The accessors look pages up by position, so their indexes must
 * follow the order of the segment list.
 */
#include "supervision/SuperviseController.h"

#include "supervision/DuchaStatisticsView.h"
#include "supervision/XunchaStatisticsView.h"
#include "supervision/ZuoyeStatisticsView.h"

SuperviseController::SuperviseController() : SegmentContainerController({}, TabBar::Show) {
    // Each view pushes its screens on this screen's navigation controller,
    // and names an inspector as the others do.
    auto roster = std::make_shared<StatisticsInspectors::Roster>();
    auto made = [this, roster](auto view) -> std::shared_ptr<ui::View> {
        view->setController(this);
        view->shareInspectors(roster);
        return view;
    };
    setSegments({Segment{"作业统计", Mode::Kept, [made](const ui::Rect& f) { return made(ZuoyeStatisticsView::create(f)); }},
                 Segment{"消防督查", Mode::Kept, [made](const ui::Rect& f) { return made(DuchaStatisticsView::create(f)); }},
                 Segment{"消防巡查", Mode::Kept,
                         [made](const ui::Rect& f) { return made(XunchaStatisticsView::create(f)); }}});
}

ZuoyeStatisticsView* SuperviseController::zuoyeView() const { return dynamic_cast<ZuoyeStatisticsView*>(pageView(0)); }
DuchaStatisticsView* SuperviseController::duchaView() const { return dynamic_cast<DuchaStatisticsView*>(pageView(1)); }
// The page comes from XunchaStatisticsView::create, so this cast yields null unless that view is
// also a DuchaStatisticsView.
DuchaStatisticsView* SuperviseController::xunchaView() const { return dynamic_cast<DuchaStatisticsView*>(pageView(2)); }
