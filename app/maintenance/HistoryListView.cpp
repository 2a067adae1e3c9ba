#include "maintenance/HistoryListView.h"

std::shared_ptr<HistoryListView> HistoryListView::create(const ui::Rect& frame) {
    auto list = std::shared_ptr<HistoryListView>(new HistoryListView(frame));
    list->addView();
    return list;
}

ServiceJobList::Twin HistoryListView::twinData() {
    Twin t;
    t.urlKey = "url_MyTask_functionServiceHistoryList";
    t.checkTitles = {"状态:", "单位:"};
    t.firstBoxIsUnit = false;  // the service-type box ("状态:") comes first
    t.firstInitial = "--全部--";
    t.secondInitial = "--全部--";
    return t;  // no choice until the first reply
}
