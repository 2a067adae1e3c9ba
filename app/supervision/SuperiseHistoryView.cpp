/*
 * Shows inspections page by page, with filtering and counting left to the server. build creates
 * the controls, gives the PageLoader its callbacks and starts two requests: one for the drop-down
 * choices, one for the first page. The loader asks pageFor for the address and parameters, then
 * reports through arrived for the counters and rowsChanged for the table. The query button and the
 * \"SuperiseHistoryView\" notification both restart the list through requestIsRefresh. The table
 * callbacks read the rows straight from the loader.
 */
#include "supervision/SuperiseHistoryView.h"

#include <cstdio>

#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "kit/ListTable.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/NotificationCenter.h"
#include "supervision/SuperiseFilterPanel.h"
#include "supervision/SuperiseResultColor.h"
#include "supervision/SuperviseHistoryDetailController.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"
#include "ui/ViewController.h"

namespace {

const std::vector<ListColumn> kHistoryColumns = {{"联网单位", 99.25, "NetworkingUnits"},
                                          {"检查结果", 69.25, "InspectionResults"},
                                          {"检查类型", 69.25, "CheckType"},
                                          {"检查时间", 79.25, "CheckTime"}};
const char* const kCaptions[] = {"所属网格：", "单位类型：", "检查状态："};
// Each pair holds the counter's caption and the reply field with its number.
const char* const kHistoryCounters[][2] = {{"合格数", "Hege"}, {"整改数", "Zhenggai"}, {"处罚数", "ChufaNum"}, {"过期数", "Guoqi"}};
const char* const kAll = "全部";

// The result starts with \"全部\", and that is the sole entry when the value is null or otherwise
// not an array.
std::vector<std::string> names(const nlohmann::json& list) {
    std::vector<std::string> out{kAll};
    if (list.is_array())
        for (const auto& e : list) out.push_back(ServerReply::text(e, "name"));
    return out;
}

}  // namespace

std::shared_ptr<SuperiseHistoryView> SuperiseHistoryView::create(const ui::Rect& frame, ui::ViewController* controller) {
    auto view = std::shared_ptr<SuperiseHistoryView>(new SuperiseHistoryView(frame, controller));
    // build must wait until a shared_ptr owns the view, because requestSearchArray calls
    // shared_from_this, which fails inside a constructor.
    view->build();
    return view;
}

SuperiseHistoryView::SuperiseHistoryView(const ui::Rect& frame, ui::ViewController* controller)
    : ui::View(frame), controller_(controller), pages_({"", false, kTimeout}) {}

// Cuts the ties that hold a plain pointer to this view: the notification callback, the pending
// choices request, and the table's data source and delegate. The table is shared and could outlive
// the view, so it must not keep calling it.
SuperiseHistoryView::~SuperiseHistoryView() {
    os::NotificationCenter::defaultCenter().removeObserver(this);
    if (options_) options_->cancel();
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void SuperiseHistoryView::build() {
    const double w = frame().width();
    setBackgroundColor(ui::Color::whiteColor());
    SuperiseFilterPanel filters(w, kPanelHeight, {std::begin(kCaptions), std::end(kCaptions)}, kAll);
    // The keyword field forms a fourth row at 3 + 28 * 3 = 87. With w 320 it spans 5 to 255, and
    // the button beside it starts at 260.
    _keyWords = std::make_shared<TextField>(ui::Rect(5, 87, w - 70, 25));
    _keyWords->setPlaceholder("关键字");
    _keyWords->setBackground(ui::Image::imageNamed("textfield_bg"));
    filters.panel->addSubview(_keyWords);
    filters.addButton(ui::Rect(w - 60, 87, 55, 25), "查询", Query, this, [this](ui::Control* sender) { clickAction(sender); });
    filters.fold(*this, this, 4, 79.725, 78.725);
    // Shows zeros until the first reply brings the server's numbers.
    for (int i = 0; i < 4; ++i) filters.labels[i]->setText(std::string(kHistoryCounters[i][0]) + "：0");
    boxes_ = filters.boxes;
    _toggleView = filters.toggle;
    labels_ = filters.labels;
    allwaysShowView_ = filters.allwaysShowView;
    tableArea_ = filters.tableArea;
    tableView_ = ListTable::attach(*tableArea_, kHistoryColumns, this, this);

    // Reads the controls at the moment it is called, so boxes_ and _keyWords must be set before
    // the loader starts.
    pages_.pageFor = [this](std::int64_t pageNo) {
        return PageLoader::Page{ScreenSession::url("port/mytask/getworkdata/%@", {ScreenSession::account()}),
                                {{"pagesize", "10"},
                                 {"page", std::to_string(pageNo)},
                                 {"sort", "CheckTime"},
                                 {"Community", boxes_[0]->getComboBoxSelectedItem()},
                                 {"UnitType", boxes_[1]->getComboBoxSelectedItem()},
                                 {"InspectionResults", boxes_[2]->getComboBoxSelectedItem()},
                                 {"Key", _keyWords->text()}}};
    };
    // The counters come from fields of the reply itself, not from counting the rows, which hold
    // just the pages loaded so far.
    pages_.arrived = [this](const nlohmann::json& reply, nlohmann::json&, bool) {
        for (int i = 0; i < 4; ++i)
            labels_[i]->setText(std::string(kHistoryCounters[i][0]) + ":" + ServerReply::text(reply, kHistoryCounters[i][1]));
    };
    pages_.rowsChanged = [this] { tableView_->reloadData(); };
    pages_.attach(*tableView_, true);
    os::NotificationCenter::defaultCenter().addObserver(this, "SuperiseHistoryView",
                                                        [this](const os::Notification&) { requestIsRefresh(true); });
    // The first page does not wait for the choices; at this point the boxes offer just \"全部\".
    requestSearchArray();
    pages_.begin();
}

void SuperiseHistoryView::requestSearchArray() {
    // Cancels an earlier request for the choices, so that two of them do not compete to fill the
    // same boxes.
    if (options_) options_->cancel();
    options_ = BNetworkHelper::create();
    // The callback captures this as a plain pointer, so it first checks through the weak pointer
    // that the view still exists. Capturing a shared pointer would keep the view alive until the
    // reply.
    std::weak_ptr<ui::View> weak = shared_from_this();
    options_->getWithUrl(ScreenSession::url("ad/SupervisionHistoryListActivity/init", {}),
                         {{"name", ScreenSession::account()}}, kTimeout,
                         [weak, this](const std::optional<std::string>& data, bool ok, const std::string& message) {
                             if (!weak.lock()) return;
                             // On this and the following early returns the boxes keep the choices
                             // they already have.
                             if (!ok) {
                                 ScreenSession::toast(message);
                                 return;
                             }
                             auto reply = ServerReply::object(data);
                             if (!reply || !ReplyEnvelope::succeeded(*reply)) return;
                             auto status = reply->value("returnStatus", nlohmann::json::object());
                             // value falls back to the empty object only when the key is missing;
                             // a null or a list under returnStatus still gets this far and is
                             // stopped here.
                             if (!status.is_object()) return;
                             // The unit types come from the stored user model and not from this
                             // reply. Without a user the box offers just \"全部\".
                             std::vector<std::string> types{kAll};
                             if (auto user = StaticModel::getUserModel())
                                 for (const auto& n : user->unitTypeNames()) types.push_back(n);
                             // A missing Community gives null, which names turns into a list with
                             // \"全部\" alone.
                             boxes_[0]->setDataArray(names(status.value("Community", nlohmann::json())));
                             boxes_[1]->setDataArray(types);
                             boxes_[2]->setDataArray(names(status.value("InspectionResults", nlohmann::json())));
                         });
}

void SuperiseHistoryView::clickAction(ui::View* sender) {
    if (!sender || sender->tag() != Query) return;
    endEditing(true);
    requestIsRefresh(true);
}

void SuperiseHistoryView::toggleAction(CCToggleView*) {
    // Must run before the two frames below, which are computed from the height of
    // allwaysShowView_.
    ListTable::followPanel(*allwaysShowView_, *tableView_, *_toggleView, _toggleView->isSubViewHidden(), kPanelHeight);
    tableArea_->setFrame(ui::Rect(0, 22, frame().width(), allwaysShowView_->frame().height() - 22));
    tableView_->setFrame(ui::Rect(0, 22, frame().width(), tableArea_->frame().height() - 22));
}

int SuperiseHistoryView::numberOfRowsInSection(ui::TableView* tableView, int) {
    // An empty table shows no separators; this is set again whenever the table asks for its row
    // count.
    ListTable::showSeparators(*tableView, !rows().empty());
    return static_cast<int>(rows().size());
}

std::shared_ptr<ui::TableViewCell> SuperiseHistoryView::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                              const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    // An index past the end gets a cell made from null instead of reading outside the rows. The
    // cast also turns a negative row into a huge number, which fails the same test.
    return ListTable::cell(*tableView, kHistoryColumns, row < rows().size() ? rows()[row] : nlohmann::json());
}

void SuperiseHistoryView::willDisplayCell(ui::TableView*, ui::TableViewCell* cell, const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    if (!cell || row >= rows().size()) return;
    // Set whenever a cell is about to show, so a recycled cell does not keep the colour of its
    // former row.
    cell->setBackgroundColor(SuperiseResultColor::colorFor(ServerReply::text(rows()[row], "InspectionResults")));
}

void SuperiseHistoryView::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    // Comes before the checks, so the highlight also goes away when no detail screen can be
    // opened.
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto row = static_cast<std::size_t>(indexPath.row);
    if (!controller_ || !controller_->navigationController() || row >= rows().size()) return;
    auto detail = std::make_shared<SuperviseHistoryDetailController>();
    // The detail screen receives only the task's id, not the row.
    detail->setTaskId(ServerReply::text(rows()[row], "TaskId"));
    controller_->navigationController()->pushViewController(detail, true);
}
