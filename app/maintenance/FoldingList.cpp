/*
 * Builds the folding list and carries its data from request to table. startLoading puts the footer
 * into loading, the footer calls refresh, and the helper's answer comes back through receiveData,
 * which swaps the rows, lets the screen react and then reloads the table. buildFoldingList has to
 * run first, since it creates the table and the helper that these steps use.
 */
#include "maintenance/FoldingList.h"

#include "controls/CCUITool.h"
#include "Common/NetworkHelper.h"
#include "controls/CCTableView.h"
#include "controls/CCToggleView.h"
#include "kit/ServerReply.h"
#include "Model/ScreenSession.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"

FoldingList::~FoldingList() {
    // The helper was given this object as its delegate, so a running request is cancelled before
    // the object goes.
    if (networkHelper_) networkHelper_->cancel();
}

ui::View& FoldingList::buildFoldingList(ui::View& host, const Layout& layout) {
    const double w = host.bounds().width(), h = host.bounds().height();
    panelHeight_ = layout.panelHeight;
    panel_ = std::make_shared<ui::View>(ui::Rect(0, 0, w, layout.panelHeight));
    panel_->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    toggleView_ = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, kBarHeight), panel_, false);
    toggleView_->setDelegate(this);

    // A host 500 high with a foot of 49 leaves 500 - 30 - 49 = 421 for the list area, of which the
    // table gets 399 below the titles.
    const double listHeight = h - kBarHeight - layout.listFoot;
    allwaysShowView_ = std::make_shared<ui::View>(ui::Rect(0, kBarHeight, w, listHeight));
    allwaysShowView_->setAutoresizingMask(ui::View::FlexibleHeight);
    auto titles = CCUITool::getTableViewTitleView(layout.titles, layout.widths);
    allwaysShowView_->addSubview(titles);
    tableView_ = std::make_shared<CCTableView>(ui::Rect(0, kTitleHeight, w, listHeight - kTitleHeight),
                                               ui::TableView::Style::Plain);
    tableView_->setRowHeight(kRowHeight);
    tableView_->setAutoresizingMask(ui::View::FlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setCcdelegate(this);
    allwaysShowView_->addSubview(tableView_);
    host.addSubview(allwaysShowView_);
    host.addSubview(toggleView_);  // the open panel lies over the list area's top

    networkHelper_ = NetworkHelper::create();
    networkHelper_->setDelegate(this);
    return *panel_;
}

void FoldingList::startLoading() {
    received_.reset();  // a load anew: its reply is taken whole
    if (tableView_) tableView_->resetFooterView(true);
}

void FoldingList::refresh() {
    if (networkHelper_) networkHelper_->obtainDataWithUrl(listUrl());
}

void FoldingList::receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                              const std::string& message) {
    // A failure leaves the rows and received_ as they were, so the list on screen stays usable.
    if (!isSuccess) {
        tableView_->resetFooterView(false);
        loadFailed(message);
        return;
    }
    // A reply without rows counts as an empty list and clears the table.
    nlohmann::json rows = ServerReply::rowsOf(data).value_or(nlohmann::json::array());
    // Must be worked out before received_ is overwritten. After startLoading there is nothing to
    // compare with, so a first reply is never reported as holding nothing new.
    const bool nothingNew = received_ && !ServerReply::anyNew(rows, *received_);
    // A separate copy, so rows changed later through setRows don't disturb the next comparison.
    received_ = rows;
    mAllArray_ = std::move(rows);
    rowsArrived();
    tableView_->reloadData(!isFinishLoadingAllData);
    if (nothingNew) {
        if (!isFinishLoadingAllData) tableView_->setNoMore();
        ScreenSession::toast("没有更多数据");
    }
}

void FoldingList::toggleAction(CCToggleView* toggleView) {
    if (!toggleView || !allwaysShowView_) return;
    ui::Rect bar = toggleView->frame();
    ui::Rect f = allwaysShowView_->frame();
    f.origin.y = bar.y() + bar.height();
    // The height changes by a step, not to a computed value, so this must run exactly once per
    // fold. With a 165-point panel, 421 becomes 256 on opening and 421 again on closing.
    f.size.height += toggleView->isSubViewHidden() ? panelHeight_ : -panelHeight_;
    allwaysShowView_->setFrame(f);
    ui::Rect t = tableView_->frame();
    tableView_->resetFrame(ui::Rect(t.x(), t.y(), t.width(), f.height() - kTitleHeight));
}

int FoldingList::numberOfRowsInSection(ui::TableView*, int) { return static_cast<int>(mAllArray_.size()); }

// This object is the table's delegate, so the scroll events arrive here and are handed back to the
// table, which needs them for its footer.
void FoldingList::scrollViewWillBeginDragging(ui::ScrollView* s) {
    if (tableView_) tableView_->scrollViewWillBeginDragging(s);
}
void FoldingList::scrollViewDidScroll(ui::ScrollView* s) {
    if (tableView_) tableView_->scrollViewDidScroll(s);
}
void FoldingList::scrollViewDidEndDragging(ui::ScrollView* s, bool willDecelerate) {
    if (tableView_) tableView_->scrollViewDidEndDragging(s, willDecelerate);
}

// A reused cell still shows the values of its former row, so the caller must fill the content each
// time. The content is the cell's first subview, or null if there is none.
std::shared_ptr<ui::TableViewCell> FoldingList::listCell(ui::TableView* tableView,
                                                         const std::function<std::shared_ptr<ui::View>()>& make,
                                                         ui::View** content) {
    auto cell = tableView->dequeueReusableCellWithIdentifier("cellIdentifier");
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "cellIdentifier");
        cell->setSelectedBackgroundView(CCUITool::getTableViewCellSelectedBackground());
        cell->contentView().addSubview(make());
    }
    *content = cell->contentView().subviews().empty() ? nullptr : cell->contentView().subviews()[0].get();
    return cell;
}
