/*
 * Supplies the settings that make a ServiceJobList show open jobs; create constructs the list and
 * then calls addView, which builds the panel and starts loading.
 */
#include "maintenance/OnlineListView.h"

std::shared_ptr<OnlineListView> OnlineListView::create(const ui::Rect& frame) {
    auto list = std::shared_ptr<OnlineListView>(new OnlineListView(frame));
    list->addView();
    return list;
}

ServiceJobList::Twin OnlineListView::twinData() {
    Twin t;
    t.urlKey = "url_MyTask_functionServiceList";
    t.checkTitles = {"单位:", "类型:"};
    t.firstBoxIsUnit = true;
    t.firstInitial = kAnyUnit;
    t.secondInitial = kAnyType;
    t.unitInitial = kAnyUnit;
    t.typeInitial = kAnyType;
    return t;
}
