/*
 * Shows inspection tasks in a coloured table under a filter panel with three counters. Both kinds
 * list the device's store: the online kind first merges the server's rows into it, the offline
 * kind reads it directly. _mAllArray holds the whole list and _mTempArray the rows on screen; a
 * query filters the first into the second, and row colours are looked up in the second by index.
 * When the store cannot be read, a note replaces the rows, the counters show "-" and a retry is
 * scheduled.
 */
#include "supervision/SuperiseTaskListView.h"

#include "ui/Label.h"

#include <cstdio>
#include <map>

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"
#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CommonZBarController.h"
#include "controls/TextField.h"
#include "kit/ListTable.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "Common/BNetworkHelper.h"
#include "Common/SettleTexts.h"
#include "ui/AlertView.h"
#include "kit/WholeList.h"
#include "os/NotificationCenter.h"
#include "supervision/SuperiseDetailController.h"
#include "supervision/SuperiseFilterPanel.h"
#include "supervision/SuperiseResultColor.h"
#include "supervision/TaskSurperiseController.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

namespace {

// Each entry is a title, a width and the key read from the row; displayRow puts the pending state
// under the second key.
const std::vector<ListColumn> kTaskColumns = {{"联网单位", 99.25, "NetworkingUnits"},
                                          {"检查结果", 69.25, "InspectionResults"},
                                          {"检查类型", 69.25, "CheckType"},
                                          {"截止时间", 79.25, "Lasttime"}};
// The order fixes the box indexes used in updateLabelAndComboBox and clickAction: 0 is Community,
// 1 UnitType, 2 InspectionResults.
const char* const kTaskCaptions[] = {"所属网格：", "单位类型：", "检查状态："};
const char* const kTaskAll = "--全部--";

}  // namespace

std::shared_ptr<SuperiseTaskListView> SuperiseTaskListView::create(Kind kind, const ui::Rect& frame,
                                                                   TaskSurperiseController* controller) {
    // build() runs after a shared_ptr owns the view, because loading calls shared_from_this, which
    // a constructor cannot use.
    auto view = std::shared_ptr<SuperiseTaskListView>(new SuperiseTaskListView(kind, frame, controller));
    view->build();
    return view;
}

SuperiseTaskListView::SuperiseTaskListView(Kind kind, const ui::Rect& frame, TaskSurperiseController* controller)
    : ui::View(frame), kind_(kind), controller_(controller), offline_(std::make_shared<SuperviseOffline>()) {}

SuperiseTaskListView::~SuperiseTaskListView() {
    // The timers, the header callback and the observer all hold a plain `this`, so each is
    // detached before the members go.
    stopBlink();
    if (delayDo_) os::RunLoop::main().cancel(delayDo_);
    if (header_) header_->beginRefreshingCallback = nullptr;
    os::NotificationCenter::defaultCenter().removeObserver(this);
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void SuperiseTaskListView::build() {
    const double w = frame().width();
    setBackgroundColor(ui::Color::whiteColor());

    SuperiseFilterPanel filters(w, kPanelHeight, {std::begin(kTaskCaptions), std::end(kTaskCaptions)}, kTaskAll);
    _keyWords = std::make_shared<TextField>(ui::Rect(5, 87, w - 130, 25));
    _keyWords->setPlaceholder("关键字");
    _keyWords->setBackground(ui::Image::imageNamed("textfield_bg"));
    filters.panel->addSubview(_keyWords);
    filters.addButton(ui::Rect(w - 120, 87, 55, 25), "扫描", Scan, this, [this](ui::Control* sender) { clickAction(sender); });
    filters.addButton(ui::Rect(w - 60, 87, 55, 25), "查询", Query, this, [this](ui::Control* sender) { clickAction(sender); });
    filters.fold(*this, this, 3, 106, 105);
    filters.labels[2]->setTextColor(ui::Color::redColor());
    boxes_ = filters.boxes;
    _toggleView = filters.toggle;
    labels_ = filters.labels;
    allwaysShowView_ = filters.allwaysShowView;
    tableArea_ = filters.tableArea;
    writeCounters();

    list_ = std::make_unique<WholeList>(kTaskColumns, "port/mytask/onlinework/%@",
                                        std::vector<std::string>{ScreenSession::account()});
    list_->setController(controller_);
    list_->rowShown = [this](ui::TableView*, ui::TableViewCell* cell, const ui::IndexPath& indexPath) {
        rowShown(cell, indexPath);
    };
    // A tapped row opens the form built from the store, not from the displayed row, whose result
    // text may have been replaced.
    list_->recordScreenFor = [this](const nlohmann::json& row) -> std::shared_ptr<ui::ViewController> {
        return formFor(row);
    };
    // Each kind listens under its own name, so a change can reload one list without the other.
    // mergeAndList posts the offline name.
    const char* notification = kind_ == Kind::Online ? "SuperiseOnlineView" : "SuperiseOfflineView";
    os::NotificationCenter::defaultCenter().addObserver(this, notification,
                                                        [this](const os::Notification&) { requestIsRefresh(true); });
    if (kind_ == Kind::Online) {
        list_->parameters = [] { return BNetworkHelper::Parameters{{"sort", "lasttime"}}; };
        // A refused list is no list (ServerReply reads rows only under success): it never reaches the store.
        // Reloaded behind another page (an offline save posts to both lists),
        // it does not talk over what that page said.
        list_->speaks = [this] { return window() != nullptr; };
        // The rows are replaced in place: what the list goes on to show is the merged store, not
        // the server's reply.
        list_->rowsArrived = [this](nlohmann::json& rows) { rows = mergeAndList(std::move(rows)); };
        list_->attach(*tableArea_);
        // The table belongs to list_; the empty deleter lets tableView_ point at it without
        // freeing it a second time.
        tableView_ = std::shared_ptr<ui::TableView>(list_->tableView(), [](ui::TableView*) {});
    } else {
        // Here list_ serves as data source and delegate, and its server load is not used.
        tableView_ = ListTable::attach(*tableArea_, kTaskColumns, list_.get(), list_.get());
        // Loads through its pull-down, which starts at once.
        header_ = ui::RefreshHeaderView::create();
        header_->setScrollView(tableView_.get());
        // Set before beginRefreshing, which would otherwise start with no callback to load the
        // rows.
        header_->beginRefreshingCallback = [this](ui::RefreshView*) { requestIsRefresh(true); };
        header_->beginRefreshing();
    }
}

nlohmann::json SuperiseTaskListView::mergeAndList(nlohmann::json serverRows) {
    // These rows replace the ones a scheduled retry was waiting to merge, so that retry and its
    // rows are dropped.
    storeRetry_.cancel();
    unmerged_.reset();
    // The server's tasks go into the store; the store is listed, so
    // results saved on the device show as they were saved. An empty
    // list leaves the store alone and shows only the tasks whose
    // submission the server took in part: their photos go from here.
    std::vector<SuperiseTask> tasks;
    for (const auto& r : serverRows) tasks.push_back(SuperiseTask::fromServer(r));
    // Read before the write, so that the comparison below can tell whether the merge changed
    // anything.
    std::vector<SuperiseTask> before = offline_->selectAll();
    // An empty server list counts as merged without a write.
    const bool merged = tasks.empty() || offline_->insertOrUpdate(tasks);
    std::vector<SuperiseTask> stored;
    // After a failed write the store is not read again, so storeRead() below judges the error that
    // write left.
    if (merged) stored = offline_->selectAll();
    nlohmann::json rows = nlohmann::json::array();
    if (!storeRead()) {
        // Nothing is listed or counted from a store that cannot be read: the
        // area says so. What the server listed waits for the store.
        unmerged_ = std::move(serverRows);
        // Both arrays are emptied before the labels and boxes are rebuilt, so they agree with the
        // empty table.
        _mAllArray.clear();
        _mTempArray.clear();
        updateLabelAndComboBox();
        storeRetry_.schedule([this] { retryStore(); });
        return rows;
    }
    // The store changed under the offline list (a task given up comes
    // back as the server lists it): that list shows what it holds now.
    if (stored != before) os::NotificationCenter::defaultCenter().postNotification("SuperiseOfflineView");
    // Narrowed after the comparison above, which covers the whole store and not just one unit's
    // tasks.
    _mAllArray = narrowed(std::move(stored));
    if (tasks.empty())
        std::erase_if(_mAllArray, [this](const SuperiseTask& t) {
            // A task without an upload state is dropped as well as one whose state is not
            // accepted.
            auto state = offline_->uploadState(t.TaskId());
            return !state || !state->accepted;
        });
    // The rows keep the order of _mAllArray, which also becomes _mTempArray, because rowShown
    // matches a cell to its task by index.
    for (const auto& t : _mAllArray) rows.push_back(displayRow(t));
    _mTempArray = _mAllArray;
    updateLabelAndComboBox();
    // Opened for a unit without tasks: offer a temporary one, once.
    if (controller_ && controller_->createTaskIfNotExist()) {
        // Cleared before the list is looked at, so a first list that has tasks also uses up the
        // offer.
        controller_->setCreateTaskIfNotExist(false);
        if (_mAllArray.empty() && !controller_->unitID().empty()) {
            alert_ = std::make_shared<ui::AlertView>("生成任务?", "单位没有检查任务，是否生成临时检查任务", this,
                                                     "否", std::vector<std::string>{"是"});
            alert_->show();
        }
    }
    return rows;
}

// Tries again after the store could not be read. The offline list starts a full refresh; the
// online list merges the server rows it kept, without asking the server again.
void SuperiseTaskListView::retryStore() {
    if (kind_ == Kind::Offline) return requestIsRefresh(true);
    if (!unmerged_) return;
    // The rows are moved into the parameter before mergeAndList resets unmerged_, so the reset
    // does not lose them.
    nlohmann::json rows = mergeAndList(std::move(*unmerged_));
    // The store failed again: mergeAndList has already put the rows back and scheduled the next
    // try.
    if (storeUnreadable_) return;
    // No load is under way to take the returned rows, so they are handed to the list here.
    list_->showRows(std::move(rows));
    if (tableView_) tableView_->reloadData();
}

std::vector<SuperiseTask> SuperiseTaskListView::narrowed(std::vector<SuperiseTask> rows) const {
    // Without a controller or a unit, the list covers all units.
    if (!controller_ || controller_->unitID().empty()) return rows;
    std::erase_if(rows, [&](const SuperiseTask& t) { return t.get("UnitId") != controller_->unitID(); });
    return rows;
}

std::shared_ptr<SuperiseDetailController> SuperiseTaskListView::formFor(const nlohmann::json& row) {
    // The stored row holds what was saved on the device; a task the store
    // lacks (a temporary one) comes as the server sent it.
    SuperiseTask task = offline_->selectById(ServerReply::text(row, "TaskId"));
    if (task.empty()) task = SuperiseTask::fromServer(row);
    auto form = std::make_shared<SuperiseDetailController>();
    form->setDictionary(std::move(task));
    form->setFrom(kind_ == Kind::Online ? 1 : 2);
    return form;
}

nlohmann::json SuperiseTaskListView::displayRow(const SuperiseTask& task) {
    nlohmann::json row = task.toJson();
    // Changes the displayed copy alone. The task keeps its real result, which the counters and
    // filters go by.
    if (task.isPending()) row["InspectionResults"] = SuperiseTask::kPending;
    return row;
}

// Both kinds reload through here; the flag has no effect. Online shows what the store holds and
// then asks the server, offline reads the store and shows the rows after a delay.
void SuperiseTaskListView::requestIsRefresh(bool) {
    stopBlink();
    if (kind_ == Kind::Online) {
        showStoredStates();
        list_->load();
        return;
    }
    // The store is read now; the rows show half a second later.
    _mAllArray = narrowed(offline_->selectAll());
    if (!storeRead()) {
        _mAllArray.clear();
        storeRetry_.schedule([this] { retryStore(); });
    }
    _mTempArray = _mAllArray;
    // A second refresh within the delay replaces the first, so one delayed display is pending at a
    // time.
    if (delayDo_) os::RunLoop::main().cancel(delayDo_);
    std::weak_ptr<ui::View> weak = shared_from_this();
    delayDo_ = os::RunLoop::main().after(kShowDelay, [weak, this] {
        if (weak.lock()) delayDo();
    });
}

// Brings the rows on screen up to date with the store while the server's answer is awaited. The
// current filter result is kept: rows are updated or dropped, but none are added.
void SuperiseTaskListView::showStoredStates() {
    if (_mAllArray.empty()) return;
    std::map<std::string, SuperiseTask> stored;
    // Indexed by TaskId; emplace keeps the first task should an id occur twice.
    for (auto& t : offline_->selectAll()) stored.emplace(t.TaskId(), std::move(t));
    // A store that cannot be read changes nothing shown.
    if (!offline_->lastError().empty()) return;
    // A task the store no longer holds (sent, or given up) is not listed until the server lists it again.
    auto refresh = [&](std::vector<SuperiseTask>& rows) {
        std::erase_if(rows, [&](const SuperiseTask& t) { return !stored.count(t.TaskId()); });
        // After the erase above every remaining id is in the map, so operator[] adds no empty
        // entry.
        for (auto& t : rows) t = stored[t.TaskId()];
    };
    refresh(_mAllArray);
    refresh(_mTempArray);
    // Counts the whole list, not the filtered rows, and leaves the filter boxes as they are.
    counts_ = SuperiseTaskCounts::of(_mAllArray, os::DateFormat::now());
    writeCounters();
    show(_mTempArray);
}

void SuperiseTaskListView::delayDo() {
    // 0 means nothing is pending, so the next refresh and the destructor have nothing to cancel.
    delayDo_ = 0;
    updateLabelAndComboBox();
    show(_mTempArray);
    // The pull-down closes once the rows are in place.
    if (header_ && header_->isRefreshing()) header_->endRefreshing();
}

bool SuperiseTaskListView::storeRead() {
    // Judges the latest store operation, so it must be called before another one replaces that
    // error. It also sets or removes the note on screen.
    setStoreUnreadable(!offline_->lastError().empty());
    return !storeUnreadable_;
}

void SuperiseTaskListView::setStoreUnreadable(bool unreadable) {
    storeUnreadable_ = unreadable;
    if (!unreadable) {
        if (storeNote_) storeNote_->removeFromSuperview();
        storeNote_.reset();
        return;
    }
    // A note that is already up stays, so repeated failures do not stack labels.
    if (storeNote_ || !tableArea_) return;
    ui::Rect area = tableArea_->bounds();
    storeNote_ = std::make_shared<ui::Label>(ui::Rect(10, 40, area.width() - 20, 60));
    storeNote_->setNumberOfLines(0);
    storeNote_->setTextAlignment(ui::TextAlignment::Center);
    storeNote_->setTextColor(ui::Color::redColor());
    storeNote_->setText(kStoreUnreadable);
    tableArea_->addSubview(storeNote_);
}

std::string SuperiseTaskListView::storeNote() const { return storeNote_ ? storeNote_->text() : std::string(); }

void SuperiseTaskListView::show(const std::vector<SuperiseTask>& rows) {
    // Set before the reload, since rowShown takes each cell's colour from this array.
    _mTempArray = rows;
    nlohmann::json shown = nlohmann::json::array();
    for (const auto& t : rows) shown.push_back(displayRow(t));
    list_->showRows(std::move(shown));
    if (tableView_) tableView_->reloadData();
}

// header_ exists in the offline list; the online list uses the one list_ made.
ui::RefreshHeaderView* SuperiseTaskListView::header() const { return header_ ? header_.get() : list_->header(); }

CCLabel* SuperiseTaskListView::counterLabel(int index) const {
    return index >= 0 && index < static_cast<int>(labels_.size()) ? labels_[index].get() : nullptr;
}

CCComboBox* SuperiseTaskListView::comboBox(int index) const {
    return index >= 0 && index < static_cast<int>(boxes_.size()) ? boxes_[index].get() : nullptr;
}

void SuperiseTaskListView::writeCounters() {
    if (storeUnreadable_) {
        // Not known: no count is shown as if it were zero.
        labels_[0]->setText("未查数：-");
        labels_[1]->setText("限改数：-");
        labels_[2]->setText("报警数：-");
        return;
    }
    labels_[0]->setText("未查数：" + std::to_string(counts_.unchecked));
    labels_[1]->setText("限改数：" + std::to_string(counts_.deadline));
    labels_[2]->setText("报警数：" + std::to_string(counts_.alarm));
}

// Rebuilds the counters and filter choices from the whole list and starts the alarm blinking if
// needed. Call it after _mAllArray and the store state are set, as it reads both.
void SuperiseTaskListView::updateLabelAndComboBox() {
    // The old timer must go first: overwriting timer_ below would leave it running with no way to
    // cancel it.
    stopBlink();
    counts_ = SuperiseTaskCounts::of(_mAllArray, os::DateFormat::now());
    std::vector<std::string> cells{kTaskAll}, states{kTaskAll}, types{kTaskAll};
    for (const auto& t : _mAllArray) {
        // Each value is offered once, in order of first appearance: communities A, B, A give
        // "--全部--", A, B.
        if (std::find(cells.begin(), cells.end(), t.get("Community")) == cells.end()) cells.push_back(t.get("Community"));
        std::string state = t.get("InspectionResults");
        if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
    }
    // The types come from the user's settings, not from the tasks; without a user the box offers
    // just "--全部--".
    if (auto user = StaticModel::getUserModel())
        for (const auto& name : user->unitTypeNames()) types.push_back(name);
    boxes_[0]->setDataArray(cells);
    boxes_[1]->setDataArray(types);
    boxes_[2]->setDataArray(states);
    writeCounters();
    if (counts_.alarm > 0) {
        std::weak_ptr<ui::View> weak = shared_from_this();
        timer_ = os::RunLoop::main().every(kBlinkInterval, [weak, this] {
            if (weak.lock()) hiddenOrShow();
        });
        // Switches at once, so the text just written goes blank and returns after one interval.
        hiddenOrShow();
    }
}

void SuperiseTaskListView::recalcue() {
    // After a query the counters describe the filtered rows, while the filter choices still come
    // from the whole list.
    counts_ = SuperiseTaskCounts::of(_mTempArray, os::DateFormat::now());
    writeCounters();
}

void SuperiseTaskListView::hiddenOrShow() {
    CCLabel& label = *labels_[2];
    // The label's own text is the blink state: blank means the count is written next.
    if (!label.text().empty()) label.setText("");
    else label.setText("报警数：" + std::to_string(counts_.alarm));
}

void SuperiseTaskListView::stopBlink() {
    // 0 stands for no timer, which makes repeated calls harmless.
    if (timer_) os::RunLoop::main().cancel(timer_);
    timer_ = 0;
}

// Serves both panel buttons, told apart by their tag: one opens the scanner, the other filters the
// list.
void SuperiseTaskListView::clickAction(ui::View* sender) {
    if (!sender) return;
    if (sender->tag() == Scan) {
        auto scanner = std::make_shared<CommonZBarController>();
        scanner->setDelegate(this);
        if (controller_ && controller_->navigationController())
            controller_->navigationController()->pushViewController(scanner, true);
        // The scan comes back later through zbarController, so no query runs now.
        return;
    }
    endEditing(true);
    CCMutableDDictionary conditions;
    if (!_localQuery) _localQuery = std::make_unique<CCLocalQuery>();
    conditions.setValue(boxes_[0]->getComboBoxSelectedItem(), "normal", "Community");
    std::string type = boxes_[1]->getComboBoxSelectedItem();
    auto user = StaticModel::getUserModel();
    // "其他" stands for whatever the user's other types do not name: with types A, B and "其他", the
    // query excludes A and B. Without a user it is matched as plain text.
    if (type == "其他" && user) {
        nlohmann::json others = nlohmann::json::array();
        for (const auto& name : user->unitTypeNames())
            if (name != "其他") others.push_back(name);
        conditions.setValue(others, "not_in", "UnitType");
    } else {
        conditions.setValue(type, "normal", "UnitType");
    }
    conditions.setValue(boxes_[2]->getComboBoxSelectedItem(), "normal", "InspectionResults");
    conditions.setValue(_keyWords->text(), "normal", "NetworkingUnits");
    // Each query starts from the whole list, so a new filter does not narrow the previous result
    // further.
    nlohmann::json all = nlohmann::json::array();
    // Uses toJson, not displayRow, so a pending task is matched by its real result, the same value
    // the state box was filled from.
    for (const auto& t : _mAllArray) all.push_back(t.toJson());
    std::vector<SuperiseTask> kept;
    for (const auto& r : _localQuery->LocalQuery(all, conditions)) kept.push_back(SuperiseTask::fromJson(r));
    show(kept);
    recalcue();
}

void SuperiseTaskListView::zbarController(CommonZBarController* controller, const std::string& info) {
    if (controller && controller->navigationController()) controller->navigationController()->popViewController(false);
    // The scanned text just fills the keyword field; the user starts the query.
    _keyWords->setText(info);
}

void SuperiseTaskListView::clickedButtonAtIndex(ui::AlertView*, int buttonIndex) {
    std::printf("%s\n", buttonIndex == 1 ? "button ok click" : "button cancel click");
    // Index 1 is "是"; any other index leaves the list as it is.
    if (buttonIndex == 1) createNewTask();
}

// Asks the server for a temporary task and opens its form. The answer is sorted in order: outcome
// unknown, refused, then a reply that must hold a task object in its first row.
void SuperiseTaskListView::createNewTask() {
    // A new request replaces an earlier one, so two answers do not each open a form.
    if (taskRequest_) taskRequest_->cancel();
    taskRequest_ = BNetworkHelper::create();
    // It makes a task on the server: a change, whatever its method.
    std::weak_ptr<ui::View> weak = shared_from_this();
    taskRequest_->changeWithUrl(
        ScreenSession::url("port/fireinmation/GetJdcfgitem", {}),
        {{"id", ""}, {"name", ScreenSession::account()}, {"id2", controller_ ? controller_->unitID() : ""}},
        kTemporaryTaskTimeout, [weak, this](const SendOutcome& outcome) {
            if (!weak.lock()) return;
            if (outcome.unknown()) {
                // The server may have made it: nothing goes again unasked;
                // the list shows what the server holds now.
                ScreenSession::toast(temporaryTaskUnknown(outcome.answered));
                // Only the online list can ask the server, so the offline one leaves it at the
                // message.
                if (kind_ == Kind::Online) requestIsRefresh(true);
                return;
            }
            if (outcome.refused()) {
                // The server's own reason is preferred; the fixed text stands in when it gave
                // none.
                ScreenSession::toast(outcome.refusal.empty() ? std::string(kTemporaryTaskFailed) : outcome.refusal);
                return;
            }
            auto rows = ServerReply::rowsOf(outcome.reply);
            // A reply without a task is no task.
            if (!rows || rows->empty() || !(*rows)[0].is_object()) {
                ScreenSession::toast(kTemporaryTaskFailed);
                return;
            }
            // formFor uses the stored task if this id is already there, and otherwise the reply's
            // row.
            auto screen = formFor((*rows)[0]);
            if (controller_) screen->setOrgID(controller_->unitID());
            if (controller_ && controller_->navigationController())
                controller_->navigationController()->pushViewController(screen, true);
        });
}

std::string SuperiseTaskListView::temporaryTaskUnknown(bool answered) {
    // The opening tells an unreadable answer from no answer at all; the advice to look in the task
    // list is the same for both.
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) +
           "，\n临时检查可能已创建，结果未知，\n请在任务列表中查看";
}

void SuperiseTaskListView::toggleAction(CCToggleView* toggleView) {
    // Must come first, as the frames below are worked out from the height it leaves. At a height
    // of 322 the area becomes 300 and the table 278.
    ListTable::followPanel(*allwaysShowView_, *tableView_, *_toggleView, _toggleView->isSubViewHidden(), kPanelHeight);
    tableArea_->setFrame(ui::Rect(0, 22, frame().width(), allwaysShowView_->frame().height() - 22));
    tableView_->setFrame(ui::Rect(0, 22, frame().width(), tableArea_->frame().height() - 22));
}

void SuperiseTaskListView::rowShown(ui::TableViewCell* cell, const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    // The table may ask for a cell past the current rows; such a cell keeps its colour.
    if (!cell || row >= _mTempArray.size()) return;
    const SuperiseTask& t = _mTempArray[row];
    // Takes the status from the task itself, so a pending row is coloured as pending whatever its
    // stored result.
    cell->setBackgroundColor(SuperiseResultColor::colorFor(t.get("InspectionResults"), t.get("Status")));
}
