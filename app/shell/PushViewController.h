#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Model/PushOffline.h"
#include "kit/StoreRetry.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class Button;
class Label;
class RefreshFooterView;
class RefreshHeaderView;
class View;
}  // namespace ui
class CCLabel;

// The push inbox: the stored messages of the logged-in phone, newest first,
// 20 at a time (pull down: first page anew, pull up: the next older page),
// under the messages kept in memory until the store takes them. A tap
// marks the message read and opens the screen of its kind; a swipe deletes
// it; after either, the badge is the store's unread count. While the inbox
// is on screen the alarm is silenced and the vibration held off, and a
// message that arrives is listed at once. While the store cannot save, a
// note above the rows says so, with the count of messages kept
// (PushStoreNotice::longText).
class PushViewController : public ui::ViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 50;
    static constexpr double kReloadDelay = 0.3;
    // Stored rows the open inbox holds at most: past it the oldest leave
    // (pull up reads them again), and while the list is scrolled away from
    // its top newer rows are not read until it is back there.
    static constexpr std::size_t kWindowRows = 1000;
    // Said above the rows while the store cannot be read; it is read again this often.
    static constexpr const char* kStoreUnreadable = "本地数据暂时无法读取，推送消息未能全部显示，稍后自动重试。";
    static constexpr double kStoreRetry = StoreRetry::kInterval;

    PushViewController();
    ~PushViewController() override;

    // True: the first page anew; false: the next page.
    void requestIsRefresh(bool refresh);
    // "1" ends the header's refreshing, anything else the footer's; reloads the table.
    void delayPerform(const std::string& which);
    void addHeader();
    void addFooter();
    // Messages were stored or kept while the inbox is open: the rows of
    // kept messages the store took (userInfo {"stored": [their ids]}) leave
    // the kept rows, those stored after the newest row read come above the
    // stored rows, and those kept since the last look above all; no other
    // row is read again. Within kWindowRows: at the top of the list the
    // oldest rows leave; scrolled away, what would pass the window waits in
    // the store, and the first page is read anew once the list is back at
    // its top.
    void messageStored(const nlohmann::json& info = nullptr);
    // A message was marked read or deleted (in this inbox or another one):
    // its row follows.
    void messageChanged(const std::string& id, bool deleted);
    // The back button (tag 1).
    void clickAction(ui::View* sender);

    // The screen a message of this kind opens; nothing for an unknown kind.
    static std::shared_ptr<ui::ViewController> screenForWhereflag(const std::string& whereflag);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView* tableView, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void scrollViewDidScroll(ui::ScrollView* scrollView) override;
    std::string titleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override {
        return "删除";
    }

    ui::TableView* tableView() const { return _tableView.get(); }
    // The rows, kept ones first (a copy: for looking at).
    std::vector<PushOffline::Record> records() const;
    std::size_t rowCount() const { return _kept.size() + _stored.size(); }
    ui::RefreshHeaderView* header() const { return _header.get(); }
    ui::RefreshFooterView* footer() const { return _footer.get(); }
    ui::Button* backButton() const { return _back.get(); }
    // The note about the store shown above the rows ("" when none).
    std::string noteText() const;

private:
    std::shared_ptr<ui::Button> _back;
    std::shared_ptr<CCLabel> _titleLabel;
    std::shared_ptr<ui::TableView> _tableView;
    std::shared_ptr<ui::View> _note;
    std::shared_ptr<ui::Label> _noteLabel;
    void showNote();
    bool _storeUnreadable = false;
    StoreRetry _storeRetry;
    // After a read of the store: the note says whether it could be read; when not, it is read again later.
    void storeRead();
    // The rows: messages kept in memory (ids PushOffline::kKeptIdPrefix…),
    // then the stored ones read, each newest first.
    std::deque<PushOffline::Record> _kept, _stored;
    std::uint64_t _keptSeen = 0;  // the newest kept message looked for
    std::shared_ptr<ui::RefreshHeaderView> _header;
    std::shared_ptr<ui::RefreshFooterView> _footer;
    std::unique_ptr<PushOffline> _store;
    // The ids of the newest and the oldest stored message read (0: none yet).
    long long _newestId = 0, _oldestId = 0;
    bool _pageRead = false;  // a page was read since the view loaded
    bool _newerWaiting = false;  // rows newer than the newest read were left in the store
    bool awayFromTop() const;
    // The first page anew, kept rows above it (rows newer than the window were left in the store).
    void readTopAgain();
    // The oldest stored rows past the window leave; pull up reads them again.
    void trimWindow();
    void noteRead(const std::vector<PushOffline::Record>& rows);
    PushOffline::Record* rowAt(std::size_t row);
    // The badge: the store's unread count (stored and kept).
    void showStoreCount();
};
