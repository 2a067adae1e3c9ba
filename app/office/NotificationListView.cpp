/*
 * Drives a paged notification list for one server path and reloads it by period. The constructor
 * sets how each page request is built, didBuild() puts the period choice into the folding panel,
 * and a checked period changes _search before the pages load again. A tapped row opens a detail
 * screen with its whole record.
 */
#include "office/NotificationListView.h"

#include "controls/CCRadioGroup.h"
#include "controls/CCToggleView.h"
#include "Model/ScreenSession.h"
#include "office/NotificationDetailController.h"

namespace {
FilterListConfig listConfig(const NotificationListView::Kind& kind) {
    FilterListConfig c;
    c.panelHeight = 33;
    c.columns = kind.columns;
    c.pageTimeout = NotificationListView::kTimeout;
    return c;
}
}  // namespace

// The base class is initialised before kind_, so listConfig() reads the kind before it is moved
// from.
NotificationListView::NotificationListView(const ui::Rect& frame, Kind kind)
    : FilterListView(frame, kind.detailType, listConfig(kind)), kind_(std::move(kind)) {
    markOptionsRead();  // nothing to ask for before page 1
    pages().pageFor = [this](std::int64_t pageNo) {
        return PageLoader::Page{ScreenSession::url(kind_.path, {}),
                                {{"name", ScreenSession::account()}, {"page", std::to_string(pageNo)}}};
    };
}

void NotificationListView::didBuild() {
    ui::View* panel = toggleView()->getSubView();
    radio_ = std::make_shared<CCRadioGroup>(ui::Rect(5, 4, panel->frame().width() - 10, 25), kPeriods, 0);
    radio_->setDelegate(this);
    panel->addSubview(radio_);
}

void NotificationListView::onCheckedChanged(CCRadioGroup* group, unsigned index) {
    auto period = group ? group->checkIndexItem() : std::nullopt;
    if (!period) return;
    // The position in kPeriods is the code: "一周" is at 1, so _search becomes "1". Reordering the
    // list would change what is asked for.
    for (std::size_t i = 0; i < kPeriods.size(); ++i)
        if (*period == kPeriods[i]) _search = std::to_string(i);
    pages().reloadForChoice();
}

std::shared_ptr<ui::ViewController> NotificationListView::recordScreenFor(const nlohmann::json& row) {
    auto detail = std::make_shared<NotificationDetailController>();
    detail->setDict(row);
    detail->setNotificatyType(kind_.detailType);
    return detail;
}
