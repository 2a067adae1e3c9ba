#include "training/TrainCouswareView.h"

#include <charconv>

#include "Common/BNetworkHelper.h"
#include "Common/CCMutableDDictionary.h"
#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "kit/ListTable.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/Json.h"
#include "os/NotificationCenter.h"
#include "training/KnowledgeDetailController.h"
#include "training/TrainCouswareViewCell.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"

namespace {
PageLoader::Settings coursewareSettings() {
    PageLoader::Settings s;
    s.queryName = "";
    s.timeout = InfoListView::kTimeout;
    return s;
}
}  // namespace

TrainCouswareView::TrainCouswareView(const ui::Rect& frame)
    : InfoListView(frame, coursewareSettings(), kRowHeight) {
    pages().pageFor = [](std::int64_t pageNo) {
        return PageLoader::Page{
            ScreenSession::url("port/fireinformation/train/%i/%@", {std::to_string(pageNo), ScreenSession::account()}),
            {}};
    };
    // Every new page shows whole, also under a keyword; page 1 replaces what was shown.
    pages().arrived = [this](const nlohmann::json&, nlohmann::json& rows, bool refresh) {
        if (refresh) mTempArray.clear();
        const std::size_t first = refresh ? 0 : this->rows().size();
        for (std::size_t i = 0; i < rows.size(); ++i) mTempArray.push_back(first + i);
    };
    os::NotificationCenter::defaultCenter().addObserver(this, kNotification, [this](const os::Notification& note) {
        const auto* place = std::any_cast<std::string>(&note.object);
        if (!place) return;
        std::int64_t index = -1;
        auto [end, ec] = std::from_chars(place->data(), place->data() + place->size(), index);
        if (ec != std::errc() || end != place->data() + place->size()) return;
        update(index, os::Json::text(note.userInfo, "Id"));
    });
}

TrainCouswareView::~TrainCouswareView() { os::NotificationCenter::defaultCenter().removeObserver(this); }

double TrainCouswareView::buildTop() {
    const double w = ui::Screen::mainBounds().width();
    caption_ = std::make_shared<CCLabel>(ui::Rect(5, 5, 80, 25), 1);
    caption_->setFont(CCUITool::getDefaultFont(10));
    caption_->setText("课件关键字名称：");
    addSubview(caption_);
    _keyWords = std::make_shared<TextField>(ui::Rect(85, 5, w - 90, 25));
    _keyWords->setPlaceholder("请输入关键字查询");
    _keyWords->setFont(CCUITool::getDefaultFont(13));
    _keyWords->setReturnKeyType(ui::TextField::ReturnKeyType::Search);
    _keyWords->setDelegate(this);
    addSubview(_keyWords);
    return 35;
}

void TrainCouswareView::touchesBegan(const ui::TouchSet&, ui::Event*) { endEditing(true); }

bool TrainCouswareView::textFieldShouldReturn(ui::TextField* textField) {
    if (textField) textField->resignFirstResponder();
    applyKeyword();
    return true;
}

void TrainCouswareView::applyKeyword() {
    CCMutableDDictionary conditions;
    conditions.setValue(_keyWords->text(), "normal", "Title");
    mTempArray.clear();
    const auto& all = rows();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!_localQuery.LocalQuery(nlohmann::json::array({all[i]}), conditions).empty()) mTempArray.push_back(i);
    tableView()->reloadData();
}

std::vector<nlohmann::json> TrainCouswareView::shownRows() const {
    std::vector<nlohmann::json> out;
    for (std::size_t i : mTempArray)
        if (i < rows().size()) out.push_back(rows()[i]);
    return out;
}

int TrainCouswareView::numberOfRowsInSection(ui::TableView* tableView, int) {
    const int n = static_cast<int>(mTempArray.size());
    if (tableView) ListTable::showSeparators(*tableView, n > 0);
    return n;
}

std::shared_ptr<ui::TableViewCell> TrainCouswareView::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                            const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    static const nlohmann::json kNone = nlohmann::json::object();
    const bool shown = row < mTempArray.size() && mTempArray[row] < rows().size();
    return cellFor(*tableView, shown ? rows()[mTempArray[row]] : kNone);
}

std::shared_ptr<ui::TableViewCell> TrainCouswareView::cellFor(ui::TableView& table, const nlohmann::json& record) {
    auto [cell, row] = ListTable::rowCell<TrainCouswareViewCell>(table, kRowHeight);
    row->resetData(record);
    return cell;
}

std::shared_ptr<ui::ViewController> TrainCouswareView::detailFor(const nlohmann::json& record) {
    auto detail = std::make_shared<KnowledgeDetailController>();
    detail->setMDict(record);
    detail->setDetailView(KnowledgeDetailController::Courseware);
    return detail;
}

void TrainCouswareView::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto row = static_cast<std::size_t>(indexPath.row);
    if (row >= mTempArray.size() || mTempArray[row] >= rows().size()) return;
    nlohmann::json& record = pages().rows()[mTempArray[row]];
    // A courseware without an id is counted nowhere: the server could not tell it apart.
    const bool counted = !ServerReply::id(record, "Id").empty();
    if (counted) raiseCount(record, "ReadTimes");
    auto detail = std::dynamic_pointer_cast<KnowledgeDetailController>(detailFor(record));
    detail->setIndex(static_cast<std::int64_t>(row));
    if (auto* nav = controller() ? controller()->navigationController() : nullptr) nav->pushViewController(detail, true);
    if (!counted) return;
    sendCount(kReadKey, record);
    tableView->reloadData();
}

void TrainCouswareView::update(std::int64_t place, const std::string& id) {
    if (id.empty()) return;  // would match every record without an id
    auto& all = pages().rows();
    nlohmann::json* record = nullptr;
    if (place >= 0 && static_cast<std::size_t>(place) < mTempArray.size() && mTempArray[place] < all.size() &&
        ServerReply::id(all[mTempArray[place]], "Id") == id) {
        record = &all[mTempArray[place]];
    } else {
        // The list changed since the item was opened: only an Id that one row alone holds tells its row.
        for (auto& row : all) {
            if (ServerReply::id(row, "Id") != id) continue;
            if (record) {
                record = nullptr;
                break;
            }
            record = &row;
        }
    }
    if (!record) {
        sendCount(kDownloadKey, nlohmann::json{{"Id", id}});
        return;
    }
    raiseCount(*record, "DownloadTimes");
    sendCount(kDownloadKey, *record);
    tableView()->reloadData();
}

void TrainCouswareView::raiseCount(nlohmann::json& record, const std::string& key) {
    if (!record.is_object()) return;
    const double now = ServerReply::number(record, key);
    const long long value = now >= 0 && now < 2e9 ? static_cast<long long>(now) : 0;
    record[key] = std::to_string(value + 1);
}

void TrainCouswareView::sendCount(const std::string& templateKey, const nlohmann::json& record) {
    auto format = StaticModel::returnPlistUrl(templateKey);
    if (!format) return;
    // The helper keeps itself until its request ends; a later count does not cancel it.
    auto helper = BNetworkHelper::create();
    auto keep = std::make_shared<std::shared_ptr<BNetworkHelper>>(helper);
    helper->getWithUrl(ScreenSession::url(*format, {ServerReply::id(record, "Id")}), {}, InfoListView::kTimeout,
                       [keep](const std::optional<std::string>&, bool, const std::string&) { keep->reset(); });
}
