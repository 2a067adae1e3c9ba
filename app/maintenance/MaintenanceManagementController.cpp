/*
 * Shows work orders in a folding list with a query panel above it. create builds the panel and
 * starts the load; when the reply is in, rowsArrived keeps a copy of its rows and refills the two
 * filter boxes from them. The filter callbacks merely note the choices in searchString_, where
 * slot 0 is the task type, slot 1 the unit and slot 2 part or system. getResult then searches the
 * kept copy and replaces the rows on show, without a new request. Selecting a row hands its record
 * to a new overview screen.
 */
#include "maintenance/MaintenanceManagementController.h"

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"
#include "controls/CCUITool.h"
#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCRadioButton.h"
#include "controls/CCRadioGroup.h"
#include "controls/CCTableView.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "maintenance/CustomTableViewCellView.h"
#include "maintenance/MaintenanceInfoController.h"
#include "maintenance/MaintenanceViewController.h"
#include "kit/CCTabBarController.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"
#include "ui/ViewController.h"

namespace {
constexpr int kQueryTag = 5;
}  // namespace

// Construction and load1 are separate steps, so a shared pointer already owns the list when it is
// handed out as a delegate and the load begins. Which orders are fetched depends on the list mode,
// so that has to be set before this call.
std::shared_ptr<MaintenanceManagementController> MaintenanceManagementController::create(const ui::Rect& frame) {
    auto list = std::shared_ptr<MaintenanceManagementController>(new MaintenanceManagementController(frame));
    list->load1();
    return list;
}

MaintenanceManagementController::MaintenanceManagementController(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::whiteColor());
}

void MaintenanceManagementController::load1() {
    const double w = bounds().width();
    Layout layout;
    // The last line of the panel starts at 58 and is 25 high, ending at 83; another line of
    // controls needs a greater height.
    layout.panelHeight = 85;
    layout.listFoot = -6;  // down to the foot of the page above the tab strip
    layout.titles = {"任务标题", "任务类型", "截止时间", "作业总数"};
    layout.widths = {80, 80, 80, 80};
    ui::View& panel = buildFoldingList(*this, layout);

    const std::pair<const char*, double> captions[] = {{"任务类型：", 2}, {"联网单位：", 29}};
    for (const auto& [text, y] : captions) {
        auto caption = std::make_shared<CCLabel>(ui::Rect(5, y, 75, 25));
        caption->setText(text);
        panel.addSubview(caption);
    }
    renwuBox_ = std::make_shared<CCComboBox>(ui::Rect(70, 2, 240, 25));
    // Until the first reply both boxes offer nothing but their all-entry; updaterenwuBox then
    // replaces the entries.
    renwuBox_->setDataArray({kAllTypes});
    // selected uses tags 1001 and 1002 to tell the two boxes apart, since both report to this
    // object.
    renwuBox_->setTag(1001);
    renwuBox_->setDelegate(this);
    unitBox_ = std::make_shared<CCComboBox>(ui::Rect(70, 29, 240, 25));
    unitBox_->setDataArray({kAllUnits});
    unitBox_->setTag(1002);
    unitBox_->setDelegate(this);
    radioGroup_ = std::make_shared<CCRadioGroup>(ui::Rect(0, 58, w - 10, 25), std::vector<std::string>{"部件", "系统"}, 0);
    radioGroup_->setDelegate(this);
    auto query = std::make_shared<CCButton>(ui::Rect(275, 58, 40, 25), CCButton::Blue, "查询");
    query->setTag(kQueryTag);
    query->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    panel.addSubview(radioGroup_);
    panel.addSubview(query);
    // The unit box opens over the type box's list: added last, drawn on top.
    panel.addSubview(unitBox_);
    panel.addSubview(renwuBox_);

    startLoading();
}

// Mode 1 asks for the history and any other value for the online orders. A key without an entry in
// the plist yields an empty address text instead of failing here.
std::string MaintenanceManagementController::listUrl() const {
    const char* key = MaintenanceViewController::isHistoryList() == 1 ? "url_MyTask_weihuHistory" : "url_MyTask_weihuOnline";
    return ScreenSession::url(StaticModel::returnPlistUrl(key).value_or(""), {ScreenSession::account()});
}

void MaintenanceManagementController::rowsArrived() {
    // Without a network helper the whole reply is kept as JSON null, not as an empty object.
    allDic_ = networkHelper() ? networkHelper()->resultDict() : nlohmann::json();
    // What the query searches: the rows of this reply, once each.
    allArrays_ = mAllArray();
    updaterenwuBox();
}

void MaintenanceManagementController::updaterenwuBox() {
    renwuBox_->setDataArray(ServerReply::distinct(mAllArray(), "Tasktype", kAllTypes));
    unitBox_->setDataArray(ServerReply::distinct(mAllArray(), "NetworkUnite", kAllUnits));
}

// Keeps the chosen text, not the index, so the choice still has a meaning after a reply has
// changed the entries. The list stays as it is until the query button is pressed.
void MaintenanceManagementController::selected(CCComboBox* comboBox, unsigned) {
    if (!comboBox) return;
    if (comboBox->tag() == 1001) searchString_[0] = comboBox->getComboBoxSelectedItem();
    if (comboBox->tag() == 1002) searchString_[1] = comboBox->getComboBoxSelectedItem();
}

// A missing group or button is treated like "系统"; after the first call slot 2 holds one of the two
// real kinds.
void MaintenanceManagementController::onCheckedChanged(CCRadioGroup* group, unsigned index) {
    auto* button = group ? group->getCheckedRadioButton(index) : nullptr;
    searchString_[2] = button && button->text() == "部件" ? "部件" : "系统";
}

void MaintenanceManagementController::clickAction(ui::View* sender) {
    if (sender && sender->tag() == kQueryTag) getResult();
}

void MaintenanceManagementController::getResult() {
    // The all-entries begin with "-": the query takes them as no condition.
    CCMutableDDictionary conditions;
    conditions.setValue(searchString_[0], "exact", "Tasktype");
    conditions.setValue(searchString_[1], "exact", "NetworkUnite");
    // "3" is the value slot 2 starts with and means that no radio change has been reported yet;
    // the query then covers both parts and systems.
    if (searchString_[2] != "3") conditions.setValue(searchString_[2], "exact", "Type");
    // Searches the received rows and not those on show, so queries do not narrow each other: if 3
    // of 10 rows match the first time, the next query looks through all 10 again.
    nlohmann::json found = CCLocalQuery().LocalQuery(allArrays_, conditions);
    // Has to be read before the move below, after which the content of found can no longer be
    // relied on.
    bool empty = found.empty();
    setRows(std::move(found));
    // The rows have been replaced by now, so an empty result clears the table as well as showing
    // the message.
    if (empty) {
        tableView()->reloadData(false);
        ScreenSession::toast("查询数据为空");
        return;
    }
    tableView()->reloadData(false);
    tableView()->resetFooterView(false);
}

std::shared_ptr<ui::TableViewCell> MaintenanceManagementController::cellForRowAtIndexPath(
    ui::TableView* tableView, const ui::IndexPath& indexPath) {
    ui::View* content = nullptr;
    auto cell = listCell(
        tableView,
        [] { return std::make_shared<CustomTableViewCellView>(ui::Rect(0, 0, ui::Screen::mainBounds().width(), 40)); },
        &content);
    // A query can shorten the rows, so the index is checked against the current ones; the cast
    // also leaves the cell unfilled if its content is of another kind.
    if (auto* row = dynamic_cast<CustomTableViewCellView*>(content);
        row && indexPath.row >= 0 && std::size_t(indexPath.row) < mAllArray().size())
        row->setDict(mAllArray()[std::size_t(indexPath.row)]);
    return cell;
}

void MaintenanceManagementController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= mAllArray().size()) return;
    // The overview can be pushed just when setController has named a screen that sits in a
    // navigation controller; otherwise the tap merely deselects the row.
    auto* nav = controller_ ? controller_->navigationController() : nullptr;
    if (!nav) return;
    auto info = std::make_shared<MaintenanceInfoController>();
    // Set before the push, because the overview reads the record while its view loads. It holds
    // the record by value, so later queries here do not change it.
    info->setDictionary(mAllArray()[std::size_t(indexPath.row)]);
    nav->pushViewController(info, true);
    if (auto* tabs = CCTabBarController::of(controller_)) tabs->hideCCTabBar();
}

void MaintenanceManagementController::touchesBegan(const ui::TouchSet&, ui::Event*) { endEditing(true); }
