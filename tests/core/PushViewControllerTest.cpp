// The push inbox: pages, read marks, the badge, deleting, and the screen each kind opens.
#include <map>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>
#include <typeinfo>

#include "PushFixture.h"
#include "controls/CCLabel.h"
#include "monitoring/AlarmBroadcastController.h"
#include "monitoring/FaultMonitorViewController.h"
#include "monitoring/FireMonitorViewController.h"
#include "office/OnlineNotificationController.h"
#include "shell/PushViewCell.h"
#include "testsupport/Paths.h"
#include "shell/PushViewController.h"
#include "maintenance/MaintenanceViewController.h"
#include "maintenance/FunctionsServiceController.h"
#include "supervision/TaskSurperiseController.h"
#include "training/AnnouncementController.h"
#include "ui/Button.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/TableView.h"
#include "Model/DatabaseHelper.h"
#include "os/NotificationCenter.h"
#include "testsupport/HeapInUse.h"

namespace {

namespace t = ui::testing;

class InboxTest : public pushtest::PushTest {
protected:
    InboxTest() { launch(); }

    // n messages of the logged-in phone, "消息1" the oldest; the badge as the app would set it.
    void store(int n, const std::string& whereflag = "0") {
        PushOffline s;
        for (int i = 1; i <= n; ++i)
            s.insert(std::to_string(i), whereflag, "消息" + std::to_string(i), "内容" + std::to_string(i), "t");
        ui::Application::shared().setApplicationIconBadgeNumber(s.selectAllUnRead());
    }
    PushViewController& open() {
        auto inbox = std::make_shared<PushViewController>();
        nav().pushViewController(inbox, true);
        t::advance(0.8);  // the push and the first page's reload
        return *inbox;
    }
    PushViewController& inbox() { return dynamic_cast<PushViewController&>(*nav().viewControllers().at(1)); }
    PushViewCell* row(int i) {
        auto* cell = inbox().tableView()->cellForRowAtIndexPath({0, i});
        return cell ? dynamic_cast<PushViewCell*>(cell->contentView().subviews().front().get()) : nullptr;
    }
    int rows() { return inbox().tableView()->numberOfRowsInSection(0); }
};

TEST_F(InboxTest, AnEmptyInboxShowsNoRowsAndNoSeparators) {
    PushViewController& screen = open();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(screen.tableView()->separatorStyle(), ui::TableView::SeparatorStyle::None);
    EXPECT_NE(t::findByText("推送列表"), nullptr);
}

TEST_F(InboxTest, PagesOfTwentyNewestFirstAndPullDownReadsAnew) {
    store(25);
    PushViewController& screen = open();
    ASSERT_EQ(rows(), 20);
    EXPECT_EQ(screen.tableView()->separatorStyle(), ui::TableView::SeparatorStyle::SingleLine);
    EXPECT_EQ(row(0)->title().text(), "消息25");
    EXPECT_EQ(row(0)->content().text(), "内容25");
    EXPECT_EQ(row(0)->flag().text(), "未读");
    EXPECT_TRUE(row(0)->time().isHidden());
    EXPECT_FALSE(screen.header()->isRefreshing());

    t::pullFooter(screen.tableView());
    t::advance(0.5);
    ASSERT_EQ(rows(), 25);
    EXPECT_EQ(screen.records().back().at("title"), "消息1");
    EXPECT_FALSE(screen.footer()->isRefreshing());
    t::pullFooter(screen.tableView());
    t::advance(0.5);
    EXPECT_EQ(rows(), 25);

    // A message that arrives meanwhile is listed at once, on top, the pages read kept.
    PushOffline().insert("26", "1", "消息26", "内容26", "t");
    ASSERT_EQ(rows(), 26);
    EXPECT_EQ(screen.records().front().at("title"), "消息26");
    EXPECT_EQ(screen.records().back().at("title"), "消息1");
    // A pull down reads the first page only.
    screen.tableView()->setContentOffset({0, 0});
    t::pullHeader(screen.tableView());
    t::advance(0.5);
    ASSERT_EQ(rows(), 20);
    EXPECT_EQ(screen.records().front().at("title"), "消息26");
    t::advance(1.0);
    t::writeShot(*app_->window(), "core_push_inbox", 2.0, testsupport::shotsDir());
}

// A message stored before the inbox has read its first page (its view made,
// not yet on screen) comes with that page: the whole store is not read for it.
TEST_F(InboxTest, AMessageBeforeTheFirstPageComesWithThatPage) {
    store(45);
    auto inbox = std::make_shared<PushViewController>();
    inbox->view();
    PushOffline().insert("46", "1", "消息46", "内容46", "t");
    EXPECT_TRUE(inbox->records().empty());
    nav().pushViewController(inbox, true);
    t::advance(0.8);
    ASSERT_EQ(rows(), 20);
    EXPECT_EQ(inbox->records().front().at("title"), "消息46");
    PushOffline().insert("47", "1", "消息47", "内容47", "t");
    ASSERT_EQ(rows(), 21);
    EXPECT_EQ(inbox->records().front().at("title"), "消息47");
    EXPECT_EQ(inbox->records().back().at("title"), "消息27");
}

TEST_F(InboxTest, TappingAnUnreadRowMarksItReadLowersTheBadgeOnceAndOpensItsScreen) {
    store(3);
    open();
    ASSERT_EQ(pushtest::PushTest::badge(), 3);
    ASSERT_TRUE(t::selectRow(inbox().tableView(), {0, 1}));
    t::advance(0.5);
    EXPECT_NE(dynamic_cast<FireMonitorViewController*>(nav().topViewController()), nullptr);
    EXPECT_EQ(pushtest::PushTest::badge(), 2);
    EXPECT_EQ(PushOffline().selectAllUnRead(), 2);
    nav().popViewController(false);
    t::advance(0.5);
    EXPECT_EQ(row(1)->flag().text(), "已读");
    EXPECT_EQ(row(0)->flag().text(), "未读");

    // Again: the screen opens, the badge stays.
    ASSERT_TRUE(t::selectRow(inbox().tableView(), {0, 1}));
    t::advance(0.5);
    EXPECT_NE(dynamic_cast<FireMonitorViewController*>(nav().topViewController()), nullptr);
    EXPECT_EQ(pushtest::PushTest::badge(), 2);
}

TEST_F(InboxTest, DeletingARowRemovesItAndLowersTheBadgeOnlyForAnUnreadOne) {
    store(3);
    PushOffline().update("3");  // the newest is read
    ui::Application::shared().setApplicationIconBadgeNumber(2);
    open();
    ui::Button* del = t::swipeToDelete(inbox().tableView(), {0, 0});
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(t::textOf(del), "删除");
    t::tap(del);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(pushtest::PushTest::badge(), 2);

    del = t::swipeToDelete(inbox().tableView(), {0, 1});
    ASSERT_NE(del, nullptr);
    t::tap(del);
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(row(0)->title().text(), "消息2");
    EXPECT_EQ(pushtest::PushTest::badge(), 1);
    auto left = PushOffline().selectOffset(0);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].at("id"), "2");
}

// Two inboxes on the stack (one opened from a banner over a screen the
// first opened): after every tap, in either, the badge is the store's
// unread count and every row of both shows the store's read mark; a row
// deleted in one leaves the other.
TEST_F(InboxTest, TwoInboxesOnTheStackAgreeWithTheStoreAfterEveryTap) {
    store(4, "6");  // a kind that opens nothing: the inbox stays on top
    PushViewController& lower = open();
    auto upper = std::make_shared<PushViewController>();
    auto agree = [&](const char* after) {
        SCOPED_TRACE(after);
        std::map<std::string, std::string> flags;
        for (const auto& r : PushOffline().selectOffset(0)) flags[r.at("id")] = r.at("flag");
        EXPECT_EQ(pushtest::PushTest::badge(), PushOffline().selectAllUnRead());
        for (PushViewController* inbox : {&lower, upper.get()}) {
            ASSERT_EQ(inbox->records().size(), flags.size());
            ASSERT_EQ(inbox->tableView()->numberOfRowsInSection(0), static_cast<int>(flags.size()));
            for (const auto& r : inbox->records()) EXPECT_EQ(r.at("flag"), flags[r.at("id")]) << r.at("title");
        }
        // The inbox on top, as drawn.
        auto* top = dynamic_cast<PushViewController*>(nav().topViewController());
        ASSERT_NE(top, nullptr);
        for (int i = 0; i < static_cast<int>(top->records().size()); ++i) {
            auto* cell = top->tableView()->cellForRowAtIndexPath({0, i});
            ASSERT_NE(cell, nullptr) << i;
            auto* content = dynamic_cast<PushViewCell*>(cell->contentView().subviews().front().get());
            ASSERT_NE(content, nullptr);
            EXPECT_EQ(content->flag().text(), flags[top->records()[i].at("id")] == "1" ? "已读" : "未读") << i;
        }
    };
    ASSERT_TRUE(t::selectRow(lower.tableView(), {0, 0}));
    t::advance(0.5);
    nav().pushViewController(upper, true);
    t::advance(0.8);
    agree("a row read in the lower inbox");

    ASSERT_TRUE(t::selectRow(upper->tableView(), {0, 1}));
    t::advance(0.5);
    agree("a row read in the upper one");
    nav().popViewController(false);
    t::advance(0.5);
    ASSERT_EQ(nav().topViewController(), &lower);
    ASSERT_TRUE(t::selectRow(lower.tableView(), {0, 1}));  // read already, in the upper one
    t::advance(0.5);
    agree("the same row tapped in the lower one");
    EXPECT_EQ(pushtest::PushTest::badge(), 2);

    ASSERT_TRUE(t::selectRow(lower.tableView(), {0, 2}));
    t::advance(0.5);
    agree("another read in the lower one");
    nav().pushViewController(upper, true);
    t::advance(0.8);
    ui::Button* del = t::swipeToDelete(upper->tableView(), {0, 3});
    ASSERT_NE(del, nullptr);
    ASSERT_TRUE(t::tap(del));
    agree("an unread row deleted in the upper one");
    EXPECT_EQ(pushtest::PushTest::badge(), 0);
    EXPECT_EQ(lower.records().size(), 3u);
}

TEST_F(InboxTest, EachKindOpensItsScreen) {
    struct Case {
        const char* whereflag;
        const std::type_info* screen;  // nullptr: nothing opens
    };
    const Case cases[] = {{"0", &typeid(FireMonitorViewController)},    {"1", &typeid(FaultMonitorViewController)},
                          {"2", &typeid(MaintenanceViewController)},    {"3", &typeid(FunctionsServiceController)},
                          {"4", &typeid(TaskSurperiseController)},      {"5", &typeid(AlarmBroadcastController)},
                          {"7", &typeid(AnnouncementController)},       {"8", &typeid(OnlineNotificationController)},
                          {"6", nullptr},                               {"", nullptr}};
    PushOffline s;
    for (const Case& c : cases) s.insert("1", c.whereflag, c.whereflag, "", "t");
    open();
    int n = static_cast<int>(std::size(cases));
    ASSERT_EQ(rows(), n);
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[n - 1 - i];  // newest first
        ASSERT_TRUE(t::selectRow(inbox().tableView(), {0, i})) << c.whereflag;
        t::advance(0.5);
        if (!c.screen) {
            EXPECT_EQ(nav().topViewController(), &inbox()) << c.whereflag;
            EXPECT_EQ(row(i)->flag().text(), "已读") << c.whereflag;
            continue;
        }
        ui::ViewController* top = nav().topViewController();
        ASSERT_NE(top, &inbox()) << c.whereflag;
        EXPECT_EQ(typeid(*top), *c.screen) << c.whereflag;
        if (auto* notices = dynamic_cast<OnlineNotificationController*>(top)) {
            EXPECT_TRUE(notices->isPush());
        }
        nav().popViewController(false);
        t::advance(0.5);
    }
    EXPECT_EQ(PushOffline().selectAllUnRead(), 0);
}

TEST_F(InboxTest, OnScreenTheAlarmIsSilencedAndVibrationHeldOff) {
    AppDelegate& app = *app_;
    CCPlayer::sharedInstance().play(CCPlayer::kFire);
    CCPlayer::sharedInstance().play(CCPlayer::kFault);
    open();
    EXPECT_FALSE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    EXPECT_FALSE(CCPlayer::sharedInstance().faultPlayer()->isPlaying());
    EXPECT_FALSE(app.isLoopVibrate());
    // Back: vibration allowed again.
    ASSERT_TRUE(t::tap(inbox().backButton()));
    t::advance(0.5);
    EXPECT_EQ(nav().viewControllers().size(), 1u);
    EXPECT_TRUE(app.isLoopVibrate());
}

// 200,000 alarms stored while the inbox is open, at its top and scrolled
// away: it holds a bounded window of rows (the heap grows at most 48 MB),
// the newest on top when at the top, what is looked at stays while away,
// and pulling up reads on from the oldest row held without gaps.
TEST_F(InboxTest, AnOpenInboxHoldsABoundedWindowThrough200000Alarms) {
    store(30);
    PushViewController& screen = open();
    ASSERT_EQ(screen.rowCount(), 20u);
    auto& center = os::NotificationCenter::defaultCenter();
    SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
    SQLite::Statement add(db, "insert into PUSH(push_id, push_phone, whereflag, title, content, time, flag) "
                              "values(?, ?, '0', ?, '一号楼三层东侧走廊感烟探测器报警，请立即前往确认', '2024-05-01 08:00:00', '0')");
    int sent = 0;
    auto batch = [&](int n) {
        SQLite::Transaction tx(db);
        for (int i = 0; i < n; ++i, ++sent) {
            add.bind(1, "A" + std::to_string(sent));
            add.bind(2, pushtest::kPhone);
            add.bind(3, "火警" + std::to_string(sent));
            add.exec();
            add.reset();
        }
        tx.commit();
        center.postNotification(PushOffline::kInsertedNotification);
        t::pump();
    };
    const std::size_t heapBefore = heap_in_use();
    std::size_t peak = 0;
    constexpr int kAlarms = 200000, kBatch = 2000;
    for (int b = 0; b < kAlarms / kBatch; ++b) {
        if (b == 40) screen.tableView()->setContentOffset({0, 5 * PushViewController::kRowHeight});  // away
        if (b == 70) screen.tableView()->setContentOffset({0, 0});                                   // back
        batch(kBatch);
        peak = std::max(peak, heap_in_use());
        ASSERT_LE(screen.rowCount(), PushViewController::kWindowRows + 20u) << b;
        if (b >= 40 && b < 70) {  // away: what is looked at stays
            EXPECT_DOUBLE_EQ(screen.tableView()->contentOffset().y, 5 * PushViewController::kRowHeight);
            EXPECT_EQ(screen.records()[5].at("push_id"), "A" + std::to_string(40 * kBatch - 6)) << b;
        }
    }
    EXPECT_LE(peak - std::min(peak, heapBefore), std::size_t(48) << 20);
    auto rows = screen.records();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().at("push_id"), "A" + std::to_string(kAlarms - 1));
    // Pull up from the oldest row held: the next older rows, each once.
    const std::size_t held = rows.size();
    t::pullFooter(screen.tableView());
    t::advance(0.5);
    rows = screen.records();
    ASSERT_EQ(rows.size(), held + 20);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].at("push_id"), "A" + std::to_string(kAlarms - 1 - int(i))) << i;
        ids.insert(rows[i].at("id"));
    }
    EXPECT_EQ(ids.size(), rows.size());
}

}  // namespace

namespace {

// While another connection holds the database the inbox says, above where its
// rows would be, that the store cannot be read now (never an empty inbox),
// and reads it again on its own once it is free.
TEST_F(InboxTest, ALockedStoreIsSaidInPlaceOfTheRowsAndReadAgainOnceFree) {
    store(5);
    SQLite::Database other(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    PushViewController& screen = open();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(screen.noteText().rfind(PushViewController::kStoreUnreadable, 0), 0u) << screen.noteText();
    t::advance(PushViewController::kStoreRetry + 0.1);
    EXPECT_EQ(screen.noteText().rfind(PushViewController::kStoreUnreadable, 0), 0u);
    other.exec("ROLLBACK");
    t::advance(PushViewController::kStoreRetry + 0.1);
    EXPECT_EQ(screen.noteText(), "");
    ASSERT_EQ(rows(), 5);
    EXPECT_EQ(screen.records().front().at("title"), "消息5");
}

}  // namespace
