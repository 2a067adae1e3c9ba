/*
 * Loads the user's service jobs, keeps the full set in checkAllArray_ and shows the part chosen in
 * two drop-downs. addView builds the panel and starts the load; rowsArrived then copies the rows
 * and refills the boxes, whose choices come back through selected. A choice alone changes nothing
 * on screen until query runs. query filters the full copy and not the rows shown, so a later query
 * can widen an earlier one.
 */
#include "maintenance/ServiceJobList.h"

#include <algorithm>
#include <cstdio>

#include "Model/StaticModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCTableView.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "maintenance/OnlineInfoViewController.h"
#include "kit/CCTabBarController.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"

// twin_ has to stay declared ahead of the two strings: members are initialised in declaration
// order, and the strings read their values from twin_ because the argument has been moved from.
ServiceJobList::ServiceJobList(const ui::Rect& frame, Twin twin)
    : ui::View(frame), twin_(std::move(twin)), unitString_(twin_.unitInitial), typeString_(twin_.typeInitial) {
    setBackgroundColor(ui::Color::whiteColor());
}

const std::vector<ListColumn>& ServiceJobList::columns() {
    static const std::vector<ListColumn> c = {
        {"任务单号", 106, "No"}, {"任务标题", 106, "TaskTitle"}, {"截止时间", 106, "CutoffTime"}};
    return c;
}

void ServiceJobList::addView() {
    Layout layout;
    layout.panelHeight = kPanelHeight;
    layout.listFoot = 48;  // down to the top of the tab strip
    for (const auto& c : columns()) {
        layout.titles.push_back(c.title);
        layout.widths.push_back(int(c.width));
    }
    ui::View& panel = buildFoldingList(*this, layout);
    for (std::size_t i = 0; i < 2 && i < twin_.checkTitles.size(); ++i) {
        auto caption = std::make_shared<CCLabel>(ui::Rect(5, i ? 29 : 2, 75, 25));
        caption->setText(twin_.checkTitles[i]);
        panel.addSubview(caption);
    }
    // The items go in before the delegate: building the boxes reports no choice.
    firstBox_ = std::make_shared<CCComboBox>(ui::Rect(40, 2, 240, 25));
    firstBox_->setDataArray({twin_.firstInitial});
    firstBox_->setTag(kFirstBoxTag);
    firstBox_->setDelegate(this);
    secondBox_ = std::make_shared<CCComboBox>(ui::Rect(40, 30, 200, 25));
    secondBox_->setDataArray({twin_.secondInitial});
    secondBox_->setTag(kSecondBoxTag);
    secondBox_->setDelegate(this);
    auto query = std::make_shared<CCButton>(ui::Rect(270, 30, 40, 25), 1, "查询");
    query->setTag(kQueryTag);
    query->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    panel.addSubview(query);
    // The first box's list opens over the second: added last, drawn on top.
    panel.addSubview(secondBox_);
    panel.addSubview(firstBox_);
    // Started last, because a reply leads to updateSpinner, which uses both boxes without testing
    // them for null.
    startLoading();
}

std::string ServiceJobList::listUrlOf(const Twin& twin) {
    return ScreenSession::url(StaticModel::returnPlistUrl(twin.urlKey).value_or(""), {ScreenSession::account()});
}

std::string ServiceJobList::listUrl() const { return listUrlOf(twin_); }

void ServiceJobList::rowsArrived() {
    // A separate copy is needed because query passes only its matches to setRows, while the filter
    // must still see every job received.
    checkAllArray_ = mAllArray();
    updateSpinner();
}

void ServiceJobList::loadFailed(const std::string& message) { ScreenSession::toast(message); }

void ServiceJobList::updateSpinner() {
    // Going through unitBox and typeBox puts each set of values in the right box whichever way
    // round the twin orders them.
    unitBox()->setDataArray(ServerReply::distinct(checkAllArray_, "ApplyCustomer", kAnyUnit));
    typeBox()->setDataArray(ServerReply::distinct(checkAllArray_, "ServiceType", kAnyType));
}

void ServiceJobList::selected(CCComboBox* comboBox, unsigned) {
    if (!comboBox) return;
    // This flag selects the field written below. With firstBoxIsUnit true, box 1001 compares true
    // with true and sets the unit, while box 1003 compares false with true and sets the type; with
    // it false the two swap.
    const bool first = comboBox->tag() == kFirstBoxTag;
    if (!first && comboBox->tag() != kSecondBoxTag) return;
    (first == twin_.firstBoxIsUnit ? unitString_ : typeString_) = comboBox->getComboBoxSelectedItem();
}

void ServiceJobList::clickAction(ui::View* sender) {
    if (sender && sender->tag() == kQueryTag) query();
}

void ServiceJobList::query() {
    // An unset choice matches no job; the "请选择" entries match every job.
    auto passes = [](const std::optional<std::string>& choice, const char* any, const nlohmann::json& row,
                     const char* key) {
        if (!choice) return false;
        // The match-all entry is tested first, so a row without the key still passes it. A
        // concrete choice needs the key to be present and its text to be equal.
        return *choice == any || (row.is_object() && row.contains(key) && ServerReply::text(row, key) == *choice);
    };
    nlohmann::json found = nlohmann::json::array();
    for (const auto& row : checkAllArray_)
        if (passes(unitString_, kAnyUnit, row, "ApplyCustomer") && passes(typeString_, kAnyType, row, "ServiceType"))
            found.push_back(row);
    // Taken before the move, after which the contents of found can no longer be relied on.
    const bool empty = found.empty();
    setRows(std::move(found));
    tableView()->reloadData();  // the footer keeps its state
    if (empty) ScreenSession::toast("查询结果为空，请重新查询");
}

std::shared_ptr<ui::TableViewCell> ServiceJobList::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                         const ui::IndexPath& indexPath) {
    const auto& rows = mAllArray();
    const bool inRange = indexPath.row >= 0 && std::size_t(indexPath.row) < rows.size();
    // An index outside the rows gets a cell built from an empty object instead of a read past the
    // array.
    return ListTable::cell(*tableView, columns(), inRange ? rows[std::size_t(indexPath.row)] : nlohmann::json::object());
}

void ServiceJobList::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= mAllArray().size()) return;
    // controller_ may be unset or outside a navigation stack; the tap then does nothing.
    auto* nav = controller_ ? controller_->navigationController() : nullptr;
    if (!nav) return;
    auto info = std::make_shared<OnlineInfoViewController>();
    // The record goes in before the push because the detail screen reads it when its view loads.
    info->setDictionary(mAllArray()[std::size_t(indexPath.row)]);
    nav->pushViewController(info, false);
    if (auto* tabs = CCTabBarController::of(controller_)) tabs->hideCCTabBar();
}
