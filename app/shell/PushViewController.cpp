/*
 * Shows the push inbox as one list made of two parts: messages kept on the device until the store
 * takes them, on top, and below them the rows read from the store page by page. The header reads
 * everything anew from the top, the footer adds the next older page, and store notifications bring
 * in new, changed and deleted rows between those reads. _newestId, _oldestId and _keptSeen record
 * how far each side was read and must move together with the rows. A list that is full while the
 * reader is scrolled down takes no new rows until the reader is back at the top. A tap marks the
 * message read and opens the screen its whereflag names.
 */
#include "shell/PushViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "Common/CCPlayer.h"
#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "monitoring/AlarmBroadcastController.h"
#include "monitoring/FaultMonitorViewController.h"
#include "monitoring/FireMonitorViewController.h"
#include "office/OnlineNotificationController.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"
#include "shell/AppDelegate.h"
#include "kit/CCTabBarController.h"
#include "shell/PushStoreNotice.h"
#include "shell/PushViewCell.h"
#include "maintenance/FunctionsServiceController.h"
#include "maintenance/MaintenanceViewController.h"
#include "supervision/TaskSurperiseController.h"
#include "training/AnnouncementController.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Screen.h"

namespace {

constexpr const char* kPushCellIdentifier = "cellIdentifier";

std::shared_ptr<ui::View> colouredView(const ui::Color& color) {
    auto v = std::make_shared<ui::View>();
    v->setBackgroundColor(color);
    return v;
}

}  // namespace

PushViewController::PushViewController() = default;

// The observers added in viewDidLoad capture a plain this, so they must be gone before the object
// is.
PushViewController::~PushViewController() { os::NotificationCenter::defaultCenter().removeObserver(this); }

// Maps a message's whereflag to a fresh screen. "6", an empty text and any other value give null,
// which leaves the inbox on top after a tap. "8" differs from the rest in that the screen is told
// it was opened from a push.
std::shared_ptr<ui::ViewController> PushViewController::screenForWhereflag(const std::string& whereflag) {
    if (whereflag == "0") return std::make_shared<FireMonitorViewController>();
    if (whereflag == "1") return std::make_shared<FaultMonitorViewController>();
    if (whereflag == "2") return std::make_shared<MaintenanceViewController>();
    if (whereflag == "3") return std::make_shared<FunctionsServiceController>();
    if (whereflag == "4") return std::make_shared<TaskSurperiseController>();
    if (whereflag == "5") return std::make_shared<AlarmBroadcastController>();
    if (whereflag == "7") return std::make_shared<AnnouncementController>();
    if (whereflag == "8") {
        auto notifications = std::make_shared<OnlineNotificationController>();
        notifications->setIsPush(true);
        return notifications;
    }
    return nullptr;
}

void PushViewController::viewDidLoad() {
    // 1.
    _back = CCUITool::getThemeBack(navigationItem());
    _back->setTag(1);
    _back->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    _titleLabel = CCUITool::getThemeTitle("推送列表");
    // 2.
    _store = std::make_unique<PushOffline>();
    // The store and the empty row lists must be in place before addHeader starts the first
    // refresh, because requestIsRefresh reads through them.
    _kept.clear();
    _stored.clear();
    // 3.
    const ui::Rect screen = view()->bounds();
    view()->setBackgroundColor(ui::Color::whiteColor());
    _tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, screen.width(), screen.height()),
                                                 ui::TableView::Style::Plain);
    _tableView->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
    // Lets the table follow the view when its height changes after loading.
    _tableView->setAutoresizingMask(ui::View::FlexibleHeight);
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    _tableView->setBackgroundColor(ui::Color::clearColor());
    _tableView->setTableFooterView(colouredView(ui::Color::clearColor()));
    view()->addSubview(_tableView);
    _note = colouredView(ui::Color::fromRGB255(255, 214, 102));
    _note->setAccessibilityIdentifier(PushStoreNotice::kIdentifier);
    _note->setHidden(true);
    _noteLabel = std::make_shared<ui::Label>();
    _noteLabel->setFont(ui::Font::systemFontOfSize(13));
    _noteLabel->setTextColor(ui::Color::fromRGB255(90, 50, 0));
    // Zero lifts the line limit, so showNote can measure and show the text at its full wrapped
    // height.
    _noteLabel->setNumberOfLines(0);
    _note->addSubview(_noteLabel);
    view()->addSubview(_note);
    // Shows a backlog that was there before the inbox opened; the observers below report just what
    // happens later.
    showNote();
    // 4.
    addHeader();
    addFooter();
    auto& center = os::NotificationCenter::defaultCenter();
    // The payload goes on to messageStored, which needs it to find the kept rows the store has
    // taken over.
    center.addObserver(this, PushOffline::kInsertedNotification, [this](const os::Notification& note) {
        messageStored(note.userInfo);
        showNote();
    });
    center.addObserver(this, PushOffline::kBacklogNotification, [this](const os::Notification&) { showNote(); });
    center.addObserver(this, PushOffline::kChangedNotification, [this](const os::Notification& note) {
        const auto& info = note.userInfo;
        // A payload without a text id names no row and is dropped. When "deleted" is missing, the
        // change counts as a read mark.
        if (!info.is_object() || !info.contains("id") || !info["id"].is_string()) return;
        messageChanged(info["id"].get<std::string>(), info.value("deleted", false));
        showNote();  // a mark kept for the store is said in the note
    });
}

// Puts the read failure, if any, on the first line and the backlog text after it, then divides the
// view between note and table. It may be called before the views exist, in which case it does
// nothing.
void PushViewController::showNote() {
    if (!_note || !_tableView) return;
    std::string text = PushStoreNotice::longText();
    if (_storeUnreadable) text = std::string(kStoreUnreadable) + (text.empty() ? "" : "\n" + text);
    // Leaves the layout alone when neither the text nor the visibility would change, since this
    // runs on every store notification.
    if (text == _noteLabel->text() && _note->isHidden() == text.empty()) return;
    _noteLabel->setText(text);
    _note->setHidden(text.empty());
    // The note above the rows, as tall as its lines; the rows below it.
    const ui::Rect screen = view()->bounds();
    // The label is 8 in from both sides, hence the 16, and 5 from top and bottom, hence the 10. A
    // text 32 high makes a note of 42, and the table starts at 42. With no text both heights are 0
    // and the table gets the whole view back.
    const double textHeight = text.empty() ? 0 : std::ceil(_noteLabel->sizeThatFits(ui::Size(screen.width() - 16, 200)).height);
    const double height = text.empty() ? 0 : textHeight + 10;
    _note->setFrame(ui::Rect(0, 0, screen.width(), height));
    _noteLabel->setFrame(ui::Rect(8, 5, screen.width() - 16, textHeight));
    _tableView->setFrame(ui::Rect(0, height, screen.width(), screen.height() - height));
}

std::string PushViewController::noteText() const {
    return _note && !_note->isHidden() ? _noteLabel->text() : "";
}

// Returns copies in the order shown on screen, kept rows before stored ones, the same order rowAt
// counts in.
std::vector<PushOffline::Record> PushViewController::records() const {
    std::vector<PushOffline::Record> out(_kept.begin(), _kept.end());
    out.insert(out.end(), _stored.begin(), _stored.end());
    return out;
}

// Turns a table row into a record of one of the two lists. With 2 kept and 3 stored rows, row 3 is
// the second stored one and row 5 gives null. The pointer holds only until either list changes, so
// callers copy what they need before touching the store.
PushOffline::Record* PushViewController::rowAt(std::size_t row) {
    if (row < _kept.size()) return &_kept[row];
    row -= _kept.size();
    return row < _stored.size() ? &_stored[row] : nullptr;
}

// Brings the list up to date after the store or the kept messages have grown, in this order: drop
// kept rows that are now stored, fetch what is newer than the rows already read, put it on top and
// hold the scroll position.
void PushViewController::messageStored(const nlohmann::json& info) {
    // Before the first page is read (the view not yet on screen) that page will hold it.
    if (!_store || !_pageRead) return;
    // Taken before any row is removed, so that the shift computed at the end covers removals as
    // well as additions.
    const std::size_t rowsBefore = rowCount();
    // Kept rows the store took: the oldest kept ones, at the end of the kept rows.
    std::size_t gone = 0;
    if (info.is_object() && info.contains("stored") && info["stored"].is_array()) {
        std::vector<std::string> ids;
        for (const auto& id : info["stored"])
            if (id.is_string()) ids.push_back(id.get<std::string>());
        // Sorted for the binary_search in the loop below.
        std::sort(ids.begin(), ids.end());
        std::size_t left = ids.size();
        // Walks backwards because the rows looked for sit at the end, and stops once as many rows
        // were removed as ids were given. erase returns the place after the removed row, and the
        // next step back from there reaches the row before it.
        for (auto it = _kept.end(); left && it != _kept.begin();) {
            --it;
            auto id = it->find("id");
            if (id == it->end() || !std::binary_search(ids.begin(), ids.end(), id->second)) continue;
            it = _kept.erase(it);
            --left;
            ++gone;
        }
    }
    if (_newerWaiting) {
        // Rows were left in the store above the window: read anew at the top, not before.
        if (!awayFromTop()) readTopAgain();
        else if (gone && _tableView) _tableView->reloadData();
        return;
    }
    // Stored after the newest row read, and kept since the last look.
    const bool away = awayFromTop();
    auto newer = _store->selectNewer(_newestId);
    // Must come before _keptSeen moves on, or the query would find nothing new.
    auto kept = _store->selectKeptNewer(_keptSeen);
    // Moves on even if the new rows are left waiting just below; readTopAgain later fetches every
    // kept message, so none is lost by it.
    _keptSeen = PushOffline::lastKeptNumber();
    if (newer.empty() && kept.empty() && gone == 0) return;
    if (away && rowCount() + newer.size() + kept.size() > kWindowRows) {
        // Scrolled away with the window full: what is looked at stays, the newer rows wait.
        _newerWaiting = true;
        if (gone && _tableView) _tableView->reloadData();
        return;
    }
    // Reads the ids while the records still have their contents; the loops below move them out.
    noteRead(newer);
    // Goes in reverse so that the newest ends on top: for ids 9 and 8, 8 is put on first and 9
    // above it.
    for (auto it = newer.rbegin(); it != newer.rend(); ++it) _stored.push_front(std::move(*it));
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) _kept.push_front(std::move(*it));
    // Cuts rows off the bottom just when the reader is at the top, so nothing being looked at
    // disappears.
    if (!away) trimWindow();
    // Computed in doubles because the result can be negative when more kept rows left than new
    // ones came; unsigned sizes would wrap. A kept row that merely turned into a stored one gives
    // 0, and the list does not move.
    const double added = static_cast<double>(rowCount()) - static_cast<double>(rowsBefore);
    if (!_tableView) return;
    // Scrolled down to read: what is looked at stays where it is.
    ui::Point offset = _tableView->contentOffset();
    _tableView->reloadData();
    // Two rows added on top move the offset down by two row heights, so the same messages stay in
    // view. During a drag the offset is left to the finger.
    if (away && added != 0 && !_tableView->isDragging())
        _tableView->setContentOffset({offset.x, offset.y + kRowHeight * added});
}

// Half a point of tolerance keeps rounding from counting as scrolled. Without a table the list
// counts as being at the top.
bool PushViewController::awayFromTop() const {
    return _tableView && _tableView->contentOffset().y > _tableView->minimumContentOffset().y + 0.5;
}

// Limits the stored rows; the kept ones are not cut, since they wait for the store.
void PushViewController::trimWindow() {
    if (_stored.size() <= kWindowRows) return;
    _stored.resize(kWindowRows);
    // The next page is the one before the oldest row still held.
    _oldestId = 0;
    // Starting from 0, _oldestId takes the id of the last row left. If that is 40, the footer next
    // reads the messages older than 40, so the rows cut off can be read again. _newestId is
    // unaffected, as noteRead never lowers it.
    noteRead({_stored.back()});
}

// Rebuilds the list from the kept messages and the first stored page, dropping older pages read
// before. It serves the return to the top, a new message arriving there while others wait, and the
// retry after a failed read.
void PushViewController::readTopAgain() {
    // Cleared first, so that a scroll event during the rebuild does not start another one from
    // scrollViewDidScroll.
    _newerWaiting = false;
    _keptSeen = PushOffline::lastKeptNumber();
    auto kept = _store->selectKept();
    _kept.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    _stored.clear();
    // Both marks go back to 0, "nothing read", so noteRead sets them from the new page alone.
    _newestId = _oldestId = 0;
    auto page = _store->selectOffset(0);
    // Comes directly after the read because it asks the store about its last read.
    storeRead();
    noteRead(page);
    _stored.assign(std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    if (_tableView) _tableView->reloadData();
}

// Turns the outcome of the last read into the note and, on failure, a retry. The retry runs
// readTopAgain, which comes back here, so a further failure schedules the next one and a success
// takes the note away.
void PushViewController::storeRead() {
    const bool failed = _store->lastReadFailed();
    // The note is redone just when the state flips, not on each failed try.
    if (failed != _storeUnreadable) {
        _storeUnreadable = failed;
        showNote();
    }
    if (failed) _storeRetry.schedule([this] { readTopAgain(); });
}

// Picks up the rows messageStored left waiting as soon as the reader is back at the top.
void PushViewController::scrollViewDidScroll(ui::ScrollView*) {
    if (_newerWaiting && _pageRead && !awayFromTop()) readTopAgain();
}

// Applies one read mark or delete to the row with that id, in whichever list holds it. An id in
// neither list, such as one on a page not yet read, is ignored. The page marks stay as they are,
// since paging goes by id and not by row count.
void PushViewController::messageChanged(const std::string& id, bool deleted) {
    auto matches = [&id](const PushOffline::Record& r) {
        auto found = r.find("id");
        return found != r.end() && found->second == id;
    };
    // Remembers which list the iterator belongs to, because the erase below must be called on that
    // same list.
    std::deque<PushOffline::Record>* rows = &_kept;
    auto it = std::find_if(_kept.begin(), _kept.end(), matches);
    if (it == _kept.end()) {
        rows = &_stored;
        it = std::find_if(_stored.begin(), _stored.end(), matches);
        if (it == _stored.end()) return;
    }
    if (deleted)
        rows->erase(it);
    else
        (*it)["flag"] = "1";
    if (_tableView) _tableView->reloadData();
}

// Widens the range of ids read: after 9, 8 and 7 the marks are 9 and 7, and a later 12 moves just
// the newest. An _oldestId of 0 stands for "none yet", so the first id always replaces it.
void PushViewController::noteRead(const std::vector<PushOffline::Record>& rows) {
    for (const auto& r : rows) {
        auto it = r.find("id");
        if (it == r.end()) continue;
        char* end = nullptr;
        long long id = std::strtoll(it->second.c_str(), &end, 10);
        // Skips ids that are not entirely a number, such as "" or "12a", so they cannot shift the
        // paging.
        if (end == it->second.c_str() || *end != '\0') continue;
        if (id > _newestId) _newestId = id;
        if (_oldestId == 0 || id < _oldestId) _oldestId = id;
    }
}

void PushViewController::addHeader() {
    _header = ui::RefreshHeaderView::create();
    _header->setScrollView(_tableView.get());
    _header->beginRefreshingCallback = [this](ui::RefreshView*) {
        // Ends the footer's spinner first, so that the two do not show a load at the same time;
        // the footer does the same to the header.
        if (_footer && _footer->isRefreshing()) _footer->endRefreshing();
        requestIsRefresh(true);
    };
    // The first page is loaded through this refresh; viewDidLoad reads no rows itself.
    _header->beginRefreshing();
}

void PushViewController::addFooter() {
    _footer = ui::RefreshFooterView::create();
    _footer->setScrollView(_tableView.get());
    _footer->beginRefreshingCallback = [this](ui::RefreshView*) {
        if (_header && _header->isRefreshing()) _header->endRefreshing();
        requestIsRefresh(false);
    };
}

// Loads one page: a refresh first empties the list and starts at the top, otherwise the page is
// added below the rows already there. The lists change at once, but the table is reloaded later,
// in delayPerform.
void PushViewController::requestIsRefresh(bool refresh) {
    if (refresh) {
        // The kept messages on top, newest first: they are newer than every stored one.
        _keptSeen = PushOffline::lastKeptNumber();
        auto kept = _store->selectKept();
        _kept.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
        _stored.clear();
        _newestId = _oldestId = 0;
        _newerWaiting = false;
    }
    // The next page is the one before the oldest row read, whatever came
    // on top or was deleted since.
    auto page = _oldestId ? _store->selectOlder(_oldestId) : _store->selectOffset(0);
    storeRead();
    // From here on messageStored takes part; before this it leaves new messages to the first page.
    _pageRead = true;
    noteRead(page);
    _stored.insert(_stored.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    // A weak pointer, because the inbox may be closed before the delay is over; the delayed call
    // then does nothing.
    std::weak_ptr<ui::ViewController> self = weak_from_this();
    os::RunLoop::main().after(kReloadDelay, [self, refresh] {
        if (auto s = self.lock()) static_cast<PushViewController&>(*s).delayPerform(refresh ? "1" : "0");
    });
}

// Ends the spinner of the side that asked, "1" for the header and anything else for the footer,
// and shows the rows read.
void PushViewController::delayPerform(const std::string& which) {
    if (which == "1") {
        if (_header) _header->endRefreshing();
    } else if (_footer) {
        _footer->endRefreshing();
    }
    if (_tableView) _tableView->reloadData();
}

void PushViewController::clickAction(ui::View*) {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void PushViewController::viewWillAppear(bool animated) {
    // Forces the view to load, since viewDidLoad creates the back button and title added to the
    // bar below.
    view();
    auto* nav = navigationController();
    if (!nav) return;
    // True when coming from a screen that hides the bar, as the main menu does.
    if (nav->isNavigationBarHidden()) {
        nav->setNavigationBarHidden(false);
        navigationItem().setHidesBackButton(true);
        nav->navigationBar().setBackgroundImage(ui::Image::imageNamed("navigationbar_bg"));
    }
    nav->navigationBar().setNeedsLayout();
    nav->navigationBar().addSubview(_back);
    nav->navigationBar().addSubview(_titleLabel);
    if (auto* tabs = CCTabBarController::of(this)) tabs->hideCCTabBar();
}

void PushViewController::viewDidAppear(bool animated) {
    // The bar may have been shown in viewWillAppear: lay the view out for it.
    if (auto* nav = navigationController()) nav->viewWillLayoutSubviews();
    // Opening the inbox silences the player and turns the vibration flag off; viewDidDisappear
    // turns the flag on again.
    CCPlayer::sharedInstance().stop();
    if (auto* app = AppDelegate::getDelegate()) app->setIsLoopVibrate(false);
}

void PushViewController::viewWillDisappear(bool animated) {
    // The bar belongs to the navigation controller and outlives this screen, so its own items must
    // be taken off or they would lie over the next screen's.
    if (_back) _back->removeFromSuperview();
    if (_titleLabel) _titleLabel->removeFromSuperview();
}

void PushViewController::viewDidDisappear(bool animated) {
    if (auto* app = AppDelegate::getDelegate()) app->setIsLoopVibrate(true);
}

int PushViewController::numberOfRowsInSection(ui::TableView* tableView, int) {
    // Chosen on each count, so an empty list shows no separator lines and they come back with the
    // first row.
    tableView->setSeparatorStyle(rowCount() == 0 ? ui::TableView::SeparatorStyle::None
                                                 : ui::TableView::SeparatorStyle::SingleLine);
    return static_cast<int>(rowCount());
}

std::shared_ptr<ui::TableViewCell> PushViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                             const ui::IndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kPushCellIdentifier);
    PushViewCell* content = nullptr;
    if (cell && !cell->contentView().subviews().empty())
        content = dynamic_cast<PushViewCell*>(cell->contentView().subviews().front().get());
    // Builds a new cell when none could be reused or when the reused one does not hold a
    // PushViewCell as its first subview. Whatever is set in this block stays for the cell's life;
    // the texts below are set on each use.
    if (!content) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, kPushCellIdentifier);
        auto made = std::make_shared<PushViewCell>();
        content = made.get();
        cell->contentView().addSubview(made);
        cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCell::SelectionStyle::Default);
        auto background = colouredView(ui::Color::fromRGB255(251, 242, 207, 0.3));
        background->setOpaque(true);
        cell->setBackgroundView(background);
        cell->setSelectedBackgroundView(colouredView(ui::Color::fromRGB255(250, 227, 207, 0.2)));
    }
    // Stands in for a row the lists no longer have, so the cell shows empty texts.
    static const PushOffline::Record none;
    const PushOffline::Record* row = rowAt(static_cast<std::size_t>(indexPath.row));
    const auto& record = row ? *row : none;
    auto text = [&record](const char* key) {
        auto it = record.find(key);
        return it == record.end() ? std::string() : it->second;
    };
    content->title().setText(text("title"));
    content->content().setText(text("content"));
    content->time().setText(text("time"));
    // A missing, empty or non-numeric flag reads as 0 and so as unread.
    content->flag().setText(std::atoi(text("flag").c_str()) == 0 ? "未读" : "已读");
    return cell;
}

void PushViewController::commitEditingStyle(ui::TableView* tableView, ui::TableViewCellEditingStyle style,
                                            const ui::IndexPath& indexPath) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    const PushOffline::Record* row = rowAt(static_cast<std::size_t>(indexPath.row));
    if (!row) return;
    // Every inbox open drops the row once the store has (kChangedNotification).
    auto found = row->find("id");
    // Copied before the delete, because the store's change notification leads to messageChanged,
    // which erases the very row this pointer refers to.
    const std::string id = found == row->end() ? std::string() : found->second;
    _store->deleteById(id);
    showStoreCount();
}

// Takes the badge from the store's own unread count rather than from the rows on screen, which are
// just the part read so far.
void PushViewController::showStoreCount() {
    ui::Application::shared().setApplicationIconBadgeNumber(_store->unreadCount());
}

void PushViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    const PushOffline::Record* row = rowAt(static_cast<std::size_t>(indexPath.row));
    if (!row) return;
    // A copy, since marking the message read can change the lists while its fields are still
    // needed below.
    const PushOffline::Record record = *row;
    // Every inbox open shows the read mark once the store has it
    // (kChangedNotification); the badge is the store's count.
    if (std::atoi(record.count("flag") ? record.at("flag").c_str() : "0") == 0 && record.count("id"))
        _store->update(record.at("id"));
    showStoreCount();
    if (auto screen = screenForWhereflag(record.count("whereflag") ? record.at("whereflag") : std::string()))
        if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}
