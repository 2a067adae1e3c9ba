/*
 * Fills a segmented screen with three news lists and hands itself to them as host, so a tapped
 * article is pushed on this screen's navigation stack.
 */
#include "training/FireNewsController.h"

#include "training/CenterNewsView.h"
#include "training/IndustryNewsView.h"
#include "training/ProductNewsView.h"

FireNewsController::FireNewsController() : SegmentContainerController({}, TabBar::Show) {
    setSegments({InfoListView::segment<IndustryNewsView>("消防新闻", this),
                 InfoListView::segment<CenterNewsView>("中心新闻", this),
                 InfoListView::segment<ProductNewsView>("项目新闻", this)});
}

NewsListView* FireNewsController::list(int index) const { return dynamic_cast<NewsListView*>(pageView(index)); }
