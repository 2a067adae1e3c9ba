/*
 * Shows the items of one task as a table under a folding filter panel, with a design value
 * deciding the title, columns, boxes, buttons and time of loading. The constructor prepares the
 * bar, viewDidLoad() builds the panel and list, and loading starts there or on each appearance.
 * Arrived rows refill the filter boxes and feed the cells, and drawing a cell also records its
 * item in the local store. A tap hands the row's record to one of two detail screens. The task id
 * goes into the request, so it has to be set before loading starts.
 */
#include "maintenance/DoTaskItemList.h"

#include <algorithm>

#include "controls/CCUITool.h"
#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCSimpleTableViewCellContent.h"
#include "controls/CCTableView.h"
#include "ui/NavigationBar.h"
#include "controls/TextField.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "maintenance/DoTaskEmplacedInfoViewController.h"
#include "maintenance/DoTaskListInfoViewController.h"
#include "maintenance/TaskDbHelper.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"

namespace {
constexpr int kBack = 101, kScan = 2, kQuery = 3;
const char* const kAll = "--全部--";
}  // namespace

// The parameter has been moved from once the body runs, so everything below reads design_.
DoTaskItemList::DoTaskItemList(Design design) : design_(std::move(design)) {
    // The bar reads the items when the screen is pushed: they are made with it.
    setTitle(design_.title);
    auto back = CCUITool::getDefaultBackView(kBack);
    back->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(back));
}

void DoTaskItemList::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::whiteColor());

    Layout layout;
    layout.panelHeight = design_.panelHeight;
    // The design's is measured from the screen's bottom; the view starts under the bar.
    layout.listFoot = design_.listBottom - ui::NavigationBar::kHeight;
    layout.titles = design_.titles;
    // Every column gets the same width here, one per title, while cellForRowAtIndexPath() makes
    // one per key; headings and cells line up only if titles and keys agree in number and order.
    layout.widths.assign(design_.titles.size(), design_.columnWidth);
    ui::View& panel = buildFoldingList(*view(), layout);

    for (std::size_t i = 0; i < design_.boxes.size(); ++i) {
        // Rows are 27 apart for boxes 25 high, so the third box starts at 54 and its caption at
        // 56.
        auto caption = std::make_shared<CCLabel>(ui::Rect(5, 2 + 27 * double(i), 75, 25));
        caption->setText(design_.boxes[i].caption);
        panel.addSubview(caption);
        auto box = std::make_shared<CCComboBox>(ui::Rect(70, 27 * double(i), 240, 25));
        box->setDataArray({kAll});
        box->setTag(design_.boxes[i].tag);
        box->setDelegate(this);
        // Kept in the design's order, since rowsArrived() pairs boxes_[i] with design_.boxes[i].
        // The boxes join the panel only after the loop.
        boxes_.push_back(box);
    }
    keyWords_ = std::make_shared<TextField>(ui::Rect(20, design_.fieldY, 200, 25));
    keyWords_->setPlaceholder("请输入关键字");
    keyWords_->setBackgroundColor(ui::Color::whiteColor());
    keyWords_->setBorderStyle(ui::TextField::BorderStyle::RoundedRect);
    keyWords_->setDelegate(this);
    panel.addSubview(keyWords_);
    // Each entry is a title with its x position and tag; the query button stays at 275 whether or
    // not the scan button is there.
    std::vector<std::pair<std::string, std::pair<double, int>>> buttons;
    if (design_.scanButton) buttons.push_back({"扫描", {230, kScan}});
    buttons.push_back({"查询", {275, kQuery}});
    for (const auto& [title, at] : buttons) {
        auto b = std::make_shared<CCButton>(ui::Rect(at.first, design_.fieldY, 40, 25), CCButton::Orange, title);
        b->setTag(at.second);
        b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
        panel.addSubview(b);
    }
    // Lower boxes first, so an open list lies over the boxes under it.
    for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) panel.addSubview(*it);

    // Loading starts either here or in viewWillAppear(), decided by the same flag, so the first
    // showing doesn't load twice.
    if (!design_.reloadsOnAppear) startLoading();
}

void DoTaskItemList::viewWillAppear(bool) {
    if (!design_.reloadsOnAppear) return;
    // Back from an item: its new state comes with the list.
    setRows(nlohmann::json::array());
    // The old rows are cleared before the request goes out, so the table may be empty until the
    // reply; the row checks further down cover that.
    startLoading();
}

std::string DoTaskItemList::listUrl() const {
    return ScreenSession::url(StaticModel::returnPlistUrl("url_MyTask_weihuTaskList").value_or(""),
                              {ScreenSession::account(), taskId_});
}

// Rebuilds each box's choices from the loaded rows, keeping distinct values in order of first
// appearance. Rows with "A", "B", "A" give "--全部--", "A", "B".
void DoTaskItemList::rowsArrived() {
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const std::string& key = design_.boxes[i].refillKey;
        // A box without a refill key keeps the single entry it was given in viewDidLoad().
        if (key.empty()) continue;
        std::vector<std::string> items{kAll};
        for (const auto& row : mAllArray()) {
            std::string v = ServerReply::text(row, key);
            // The search starts after the first entry, so only values taken from rows count as
            // duplicates; a row lacking the key adds nothing.
            if (row.contains(key) && std::find(items.begin() + 1, items.end(), v) == items.end()) items.push_back(v);
        }
        boxes_[i]->setDataArray(items);
    }
}

void DoTaskItemList::loadFailed(const std::string& message) { ScreenSession::toast(message); }

void DoTaskItemList::clickAction(ui::View* sender) {
    if (!sender || sender->tag() != kBack) return;  // the panel's buttons do nothing
    // The request is cancelled before the pop, while this screen is still in place to own it.
    if (networkHelper()) networkHelper()->cancel();
    if (auto* nav = navigationController()) nav->popViewController(true);
}

bool DoTaskItemList::textFieldShouldReturn(ui::TextField* textField) {
    if (textField) textField->resignFirstResponder();
    return true;
}

// Fills one table row and stores its item, so an item reaches the store when its cell is first
// asked for, not when the list arrives. The detail screen later updates the store by the same
// "No".
std::shared_ptr<ui::TableViewCell> DoTaskItemList::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                         const ui::IndexPath& indexPath) {
    ui::View* content = nullptr;
    std::vector<double> widths(design_.keys.size(), double(design_.columnWidth));
    // The lambda captures locals by reference, so it is only usable during this call; listCell()
    // hands the row's content view back through the last argument.
    auto cell = listCell(
        tableView,
        [&] {
            return std::make_shared<CCSimpleTableViewCellContent>(ui::Rect(0, 0, ui::Screen::mainBounds().width(), 40),
                                                                  design_.keys, widths);
        },
        &content);
    // A row outside the current data returns the cell unfilled and stores nothing.
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= mAllArray().size()) return cell;
    const auto& record = mAllArray()[std::size_t(indexPath.row)];
    if (auto* row = dynamic_cast<CCSimpleTableViewCellContent*>(content)) row->reset(record);
    // Every item shown has its row in the store; the first row of an item stays.
    if (record.contains("No") && record.contains("Status"))
        TaskDbHelper::insertData(
            {taskId_, ServerReply::text(record, "No"), " ", " ", ServerReply::text(record, "Status")});
    return cell;
}

void DoTaskItemList::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    if (design_.deselects) tableView->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= mAllArray().size()) return;
    const auto& record = mAllArray()[std::size_t(indexPath.row)];
    std::shared_ptr<ui::ViewController> screen;
    // Both conditions are needed for the placement screen; with the design's flag off, a "布设" item
    // opens the check screen like the others.
    if (design_.placementOpens && ServerReply::text(record, "Operationtype") == "布设") {
        auto placement = std::make_shared<DoTaskEmplacedInfoViewController>();
        // Task id and record are set before the push, because the screen's viewDidLoad() builds
        // its labels from the item's fields.
        placement->setNum(taskId_);
        placement->setDictionary(record);
        screen = placement;
    } else {
        auto check = std::make_shared<DoTaskListInfoViewController>();
        check->setNum(taskId_);
        check->setDictionary(record);
        screen = check;
    }
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}
