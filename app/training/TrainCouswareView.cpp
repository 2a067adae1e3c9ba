/*
 * Loads courseware page by page, filters it by title and carries the read and download counts to
 * the server and back. mTempArray holds indexes into the loaded records, and the table callbacks
 * reach a record through it. An arriving page adds its indexes, while applyKeyword rebuilds them
 * from all loaded records. A tap or a kNotification ends in sendCount, which posts kCounted or
 * kCountUnknown from its reply. The constructor's observers then raise the count in the record or
 * read it again from the list.
 */
#include "training/TrainCouswareView.h"

#include <charconv>
#include <cstdio>

#include "Common/BNetworkHelper.h"
#include "Common/CCMutableDDictionary.h"
#include "Common/ReplyEnvelope.h"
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
        // The new records' indexes continue after those already loaded: with 20 loaded, a page of
        // 10 adds 20 to 29. This relies on rows() not yet holding the new page. The parameter
        // hides the method of that name, hence this->.
        const std::size_t first = refresh ? 0 : this->rows().size();
        for (std::size_t i = 0; i < rows.size(); ++i) mTempArray.push_back(first + i);
    };
    os::NotificationCenter::defaultCenter().addObserver(this, kNotification, [this](const os::Notification& note) {
        std::int64_t index = -1;
        if (placeOf(note, index)) update(index, os::Json::text(note.userInfo, "Id"));
    });
    os::NotificationCenter::defaultCenter().addObserver(this, kCountUnknown, [this](const os::Notification& note) {
        std::int64_t place = -1;
        const std::string key = os::Json::text(note.userInfo, "Count");
        // Only these two fields are accepted, as the key later names the field of the record that
        // is overwritten.
        if (placeOf(note, place) && (key == "ReadTimes" || key == "DownloadTimes"))
            recheck(os::Json::text(note.userInfo, "Id"), key);
    });
    os::NotificationCenter::defaultCenter().addObserver(this, kCounted, [this](const os::Notification& note) {
        std::int64_t place = -1;
        const std::string key = os::Json::text(note.userInfo, "Count");
        if (!placeOf(note, place) || (key != "ReadTimes" && key != "DownloadTimes")) return;
        // No record is found when the item has left the list or its Id is ambiguous; the shown
        // counts then stay as they are.
        if (nlohmann::json* record = rowAt(place, os::Json::text(note.userInfo, "Id"))) {
            raiseCount(*record, key);
            tableView()->reloadData();
        }
    });
}

// The observers capture this, so they must not outlive the view.
TrainCouswareView::~TrainCouswareView() { os::NotificationCenter::defaultCenter().removeObserver(this); }

// Works by Id alone, without the place. The captures are copies because the answer may come after
// the caller's strings are gone.
void TrainCouswareView::recheck(const std::string& id, const std::string& key) {
    pages().relist("Id", id, [this, id, key](const nlohmann::json* listed) {
        // Unreadable or not told apart: the count stays as listed before.
        if (!listed || !listed->contains(key)) return;
        // Each loaded row with this Id takes the listed value as it stands, replacing any count
        // raised here before.
        for (auto& row : pages().rows())
            if (ServerReply::id(row, "Id") == id) row[key] = (*listed)[key];
        tableView()->reloadData();
    });
}

double TrainCouswareView::buildTop() {
    const double w = bounds().width();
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
    // The height used: 5 above the field, its 25, and 5 below.
    return 35;
}

void TrainCouswareView::touchesBegan(const ui::TouchSet&, ui::Event*) { endEditing(true); }

bool TrainCouswareView::textFieldShouldReturn(ui::TextField* textField) {
    if (textField) textField->resignFirstResponder();
    applyKeyword();
    return true;
}

// Starts from all loaded records, not from the rows shown, so a changed keyword can bring back
// rows the last one hid. Nothing is requested from the server.
void TrainCouswareView::applyKeyword() {
    CCMutableDDictionary conditions;
    conditions.setValue(_keyWords->text(), "normal", "Title");
    mTempArray.clear();
    const auto& all = rows();
    // Each record is queried alone, in an array of one, because its index is needed and not a copy
    // of the match. If records 0 and 2 of three match, mTempArray becomes {0, 2}.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!_localQuery.LocalQuery(nlohmann::json::array({all[i]}), conditions).empty()) mTempArray.push_back(i);
    tableView()->reloadData();
}

std::vector<nlohmann::json> TrainCouswareView::shownRows() const {
    std::vector<nlohmann::json> out;
    // An index beyond the loaded records is skipped, so the result can be shorter than mTempArray.
    for (std::size_t i : mTempArray)
        if (i < rows().size()) out.push_back(rows()[i]);
    return out;
}

int TrainCouswareView::numberOfRowsInSection(ui::TableView* tableView, int) {
    const int n = static_cast<int>(mTempArray.size());
    // The count is also given without a table; separators are shown only when there are rows.
    if (tableView) ListTable::showSeparators(*tableView, n > 0);
    return n;
}

std::shared_ptr<ui::TableViewCell> TrainCouswareView::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                            const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    static const nlohmann::json kNone = nlohmann::json::object();
    // Both steps are checked, the row in mTempArray and its index in the loaded records. If either
    // fails, the cell is filled from an empty record.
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
    // A copy, so the Id sent below does not depend on the list staying unchanged while the detail
    // is opened.
    const nlohmann::json record = rows()[mTempArray[row]];
    // detailFor has to go on returning a KnowledgeDetailController, as the cast's result is used
    // unchecked.
    auto detail = std::dynamic_pointer_cast<KnowledgeDetailController>(detailFor(record));
    // The place is the row among those shown, not the record's index. With mTempArray {0, 2, 5},
    // tapping the third row passes 2, not 5, and rowAt translates it back.
    detail->setIndex(static_cast<std::int64_t>(row));
    if (auto* nav = controller() ? controller()->navigationController() : nullptr) nav->pushViewController(detail, true);
    // The read shows once the server has taken it (kCounted).
    sendCount(kReadKey, ServerReply::id(record, "Id"), static_cast<std::int64_t>(row));
}

bool TrainCouswareView::placeOf(const os::Notification& note, std::int64_t& place) {
    // The pointer form of any_cast gives nullptr for an object of another type instead of
    // throwing.
    const auto* text = std::any_cast<std::string>(&note.object);
    if (!text) return false;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), place);
    // The whole text must be a number: "12" is accepted, "12a" and "" are not. After "12a" place
    // already holds 12, so callers may use it only when the result is true.
    return ec == std::errc() && end == text->data() + text->size();
}

// The pointer leads into the loaded records and is good only until that list changes, so callers
// use it at once.
nlohmann::json* TrainCouswareView::rowAt(std::int64_t place, const std::string& id) {
    if (id.empty()) return nullptr;  // would match every record without an id
    auto& all = pages().rows();
    if (place >= 0 && static_cast<std::size_t>(place) < mTempArray.size() && mTempArray[place] < all.size() &&
        ServerReply::id(all[mTempArray[place]], "Id") == id)
        return &all[mTempArray[place]];
    // The list changed since the item was opened: only an Id that one row alone holds tells its row.
    nlohmann::json* record = nullptr;
    // With the Ids 7, 8, 7 and a place that no longer fits, "8" finds the second record, while "7"
    // finds none because a second match makes it ambiguous.
    for (auto& row : all) {
        if (ServerReply::id(row, "Id") != id) continue;
        if (record) return nullptr;
        record = &row;
    }
    return record;
}

void TrainCouswareView::update(std::int64_t place, const std::string& id) { sendCount(kDownloadKey, id, place); }

void TrainCouswareView::raiseCount(nlohmann::json& record, const std::string& key) {
    // A text key on an array or a plain value would make the json library throw.
    if (!record.is_object()) return;
    const double now = ServerReply::number(record, key);
    // "12" becomes "13". A negative number, NaN or anything from 2e9 up counts as 0 and so becomes
    // "1"; the bounds also keep the conversion to an integer in range.
    const long long value = now >= 0 && now < 2e9 ? static_cast<long long>(now) : 0;
    record[key] = std::to_string(value + 1);
}

// Static and without any view in its captures, so the answer can arrive after the list is gone; it
// travels on as a notification.
void TrainCouswareView::sendCount(const std::string& templateKey, const std::string& id, std::int64_t place) {
    if (id.empty()) return;  // a courseware without an id is counted nowhere: the server could not tell it apart
    auto format = StaticModel::returnPlistUrl(templateKey);
    if (!format) return;
    // Any key but kReadKey is taken as a download, so a third kind of count would need its own
    // case here.
    const std::string key = templateKey == kReadKey ? "ReadTimes" : "DownloadTimes";
    // The helper keeps itself until its request ends; a later count does not cancel it.
    auto helper = BNetworkHelper::create();
    // The server counts it: a change, it goes once.
    auto keep = std::make_shared<std::shared_ptr<BNetworkHelper>>(helper);
    // The callback owns keep, and keep owns the helper, which therefore outlives this function.
    helper->changeWithUrl(ScreenSession::url(*format, {id}), {}, InfoListView::kTimeout,
                          [keep, key, id, place](const SendOutcome& outcome) {
                           // Runs ahead of the early returns so that the helper is released on
                           // every outcome. Captures are const in this lambda, so the reset goes
                           // through the outer pointer to the inner one.
                           keep->reset();
                           // Asked before taken, so that an unknown outcome leads to a fresh
                           // reading of the list and not to a raised count.
                           if (outcome.unknown()) {
                               // Not sent again: the count the list shows is the server's.
                               std::printf("%s上报结果未知（%s）：不再重发，次数以服务器列表为准\n",
                                           key == "ReadTimes" ? "课件阅读次数" : "课件下载次数", outcome.unknownWhy());
                               os::NotificationCenter::defaultCenter().postNotification(
                                   kCountUnknown, {{"Id", id}, {"Count", key}}, std::to_string(place));
                               return;
                           }
                           // A count the server did not take ends here without a notification, and
                           // the numbers shown stay.
                           if (!taken(outcome)) return;
                           os::NotificationCenter::defaultCenter().postNotification(
                               kCounted, {{"Id", id}, {"Count", key}}, std::to_string(place));
                       });
}

bool TrainCouswareView::taken(const SendOutcome& outcome) {
    return outcome.taken() && !ServerReply::ignored(outcome.reply);
}
