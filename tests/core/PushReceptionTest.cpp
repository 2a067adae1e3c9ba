// Push messages from the push peer: storing, badge, sound, vibration, the
// local notification and opening the app from it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Model/DatabaseHelper.h"
#include "PushFixture.h"
#include "os/Json.h"
#include "os/SystemSound.h"
#include "Common/CCPlayer.h"
#include "shell/PushStoreNotice.h"
#include "shell/PushViewController.h"
#include "testsupport/Paths.h"

namespace {

using pushtest::PushTest;
using Kind = os::SoundEvent::Kind;
namespace t = ui::testing;

int vibrations() { return os::SoundEvents::countSystemSound(os::SystemSound::kVibrate); }

TEST_F(PushTest, AMessageIsStoredUnreadCountedAndAnnounced) {
    launchConnected();
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    deliver(peers::PushServer::message("火警", "一号楼三层报警", "HJ7", "0", "2024-05-01 08:00:00"));

    auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("push_id"), "HJ7");
    EXPECT_EQ(rows[0].at("whereflag"), "0");
    EXPECT_EQ(rows[0].at("title"), "火警");
    EXPECT_EQ(rows[0].at("content"), "一号楼三层报警");
    EXPECT_EQ(rows[0].at("time"), "2024-05-01 08:00:00");
    EXPECT_EQ(rows[0].at("flag"), "0");
    EXPECT_EQ(badge(), 1);
    auto& notes = ui::Application::shared().localNotifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].alertBody, "一号楼三层报警");
    EXPECT_EQ(notes[0].soundName, ui::LocalNotification::kDefaultSoundName);
    EXPECT_FALSE(app_->isMsgConsumed());

    deliverKind("1");
    EXPECT_EQ(badge(), 2);
}

TEST_F(PushTest, MissingFieldsTakeTheirDefaultsAndAMissingKindDropsTheMessage) {
    launchConnected();
    // No whereflag: nothing stored, played or shown.
    deliver(nlohmann::json{{"title", "火警"}, {"content", "x"}, {"extras", {{"fireno", "1"}}}});
    deliver(nlohmann::json{{"title", "火警"}, {"content", "x"}});
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(os::SoundEvents::all().empty());
    EXPECT_TRUE(ui::Application::shared().localNotifications().empty());

    // Only the kind: the default title, empty text, record number and time.
    deliver(nlohmann::json{{"extras", {{"whereflag", "7"}}}});
    auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("title"), "推送信息");
    EXPECT_EQ(rows[0].at("content"), "");
    EXPECT_EQ(rows[0].at("push_id"), "");
    EXPECT_EQ(rows[0].at("time"), "");
    ASSERT_EQ(ui::Application::shared().localNotifications().size(), 1u);
    EXPECT_EQ(ui::Application::shared().localNotifications()[0].alertBody, "");

    // Values of other types: numbers as their digits, anything else as missing.
    deliver(nlohmann::json{{"title", nullptr}, {"content", 5}, {"extras", {{"whereflag", 1}, {"fireno", {1, 2}}}}});
    rows = stored();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("whereflag"), "1");
    EXPECT_EQ(rows[0].at("title"), "推送信息");
    EXPECT_EQ(rows[0].at("content"), "5");
    EXPECT_EQ(rows[0].at("push_id"), "");
}

TEST_F(PushTest, PushSwitchedOffChangesNothing) {
    launchConnected();
    os::UserDefaults::standard().setBool(false, "pushu_on");
    ui::Application::shared().setApplicationIconBadgeNumber(4);
    deliverKind("0");
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(badge(), 4);
    EXPECT_TRUE(os::SoundEvents::all().empty());
    EXPECT_TRUE(ui::Application::shared().localNotifications().empty());
    t::advance(3);
    EXPECT_EQ(vibrations(), 0);
}

TEST_F(PushTest, EachKindPlaysItsSound) {
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_vibrate");
    struct Case {
        const char* whereflag;
        const char* loop;  // the looping sound, or nullptr for the short system sound
    };
    for (const Case& c : {Case{"0", "fire_alarm.wav"}, Case{"5", "fire_alarm.wav"}, Case{"1", "fault_alarm.wav"},
                          Case{"2", nullptr}, Case{"7", nullptr}, Case{"05", nullptr}}) {
        CCPlayer::sharedInstance().stop();
        os::SoundEvents::clear();
        deliverKind(c.whereflag);
        auto events = os::SoundEvents::all();
        ASSERT_EQ(events.size(), 1u) << c.whereflag;
        if (c.loop) {
            EXPECT_EQ(events[0].kind, Kind::PlayerStarted) << c.whereflag;
            EXPECT_EQ(events[0].name, c.loop) << c.whereflag;
        } else {
            EXPECT_EQ(events[0].kind, Kind::SystemSound) << c.whereflag;
            EXPECT_EQ(events[0].soundID, CCPlayer::kMessageSound) << c.whereflag;
        }
    }
    // The fire sound loops on.
    CCPlayer::sharedInstance().stop();
    deliverKind("0");
    t::advance(30);
    EXPECT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());

    // Sound switched off: stored, but silent.
    CCPlayer::sharedInstance().stop();
    os::SoundEvents::clear();
    os::UserDefaults::standard().setBool(false, "push_voice");
    deliverKind("1");
    EXPECT_TRUE(os::SoundEvents::all().empty());
    EXPECT_EQ(stored().size(), 8u);
}

TEST_F(PushTest, VibrationRepeatsEverySecondOnceHoweverManyMessagesUntilSeen) {
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_voice");
    deliverKind("0");
    EXPECT_EQ(vibrations(), 1);
    t::advance(0.5);
    deliverKind("1");  // a second message while the first vibrates
    deliverKind("7");
    EXPECT_EQ(vibrations(), 1);
    t::advance(4.0);  // 1.0, 2.0, 3.0, 4.0
    EXPECT_EQ(vibrations(), 5);

    // Seen: the next tick stops.
    app_->setIsMsgConsumed(true);
    t::advance(1.0);
    EXPECT_FALSE(app_->isVibrating());
    t::advance(5.0);
    EXPECT_EQ(vibrations(), 5);

    // The next message starts it again; held off (inbox on screen) it stops too.
    deliverKind("0");
    EXPECT_EQ(vibrations(), 6);
    app_->setIsLoopVibrate(false);
    t::advance(3.0);
    EXPECT_EQ(vibrations(), 6);
    deliverKind("0");  // while held off: no vibration at all
    t::advance(2.0);
    EXPECT_EQ(vibrations(), 6);

    // Vibration switched off: none.
    app_->setIsLoopVibrate(true);
    os::UserDefaults::standard().setBool(false, "push_vibrate");
    deliverKind("0");
    t::advance(2.0);
    EXPECT_EQ(vibrations(), 6);
}

TEST_F(PushTest, OpeningFromTheNotificationShowsTheInboxOnceAndSilencesTheAlarm) {
    AppDelegate& app = launchConnected();
    deliverKind("0");
    deliverKind("1");
    ASSERT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    auto notes = ui::Application::shared().localNotifications();
    ASSERT_EQ(notes.size(), 2u);

    // While the app is active a touched notification changes nothing.
    app.didReceiveLocalNotification(notes[0]);
    EXPECT_EQ(nav().viewControllers().size(), 1u);
    EXPECT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    EXPECT_EQ(ui::Application::shared().localNotifications().size(), 2u);

    // Opened from the notification: the inbox, once.
    ui::Application::shared().setApplicationState(ui::Application::State::Inactive);
    app.didReceiveLocalNotification(notes[0]);
    app.didReceiveLocalNotification(notes[1]);
    t::advance(0.5);
    ASSERT_EQ(nav().viewControllers().size(), 2u);
    EXPECT_NE(dynamic_cast<PushViewController*>(nav().topViewController()), nullptr);
    EXPECT_TRUE(ui::Application::shared().localNotifications().empty());
    EXPECT_FALSE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    EXPECT_FALSE(CCPlayer::sharedInstance().faultPlayer()->isPlaying());
    EXPECT_TRUE(app.isMsgConsumed());
    int before = vibrations();
    t::advance(3.0);
    EXPECT_EQ(vibrations(), before);
}

// In the window: the notification is a banner with the message's text; a
// tap on it opens the inbox, which keeps listing what arrives.
TEST_F(PushTest, TheBannerOfAMessageOpensTheInboxWhichListsWhatArrivesNext) {
    AppDelegate& app = launchConnected();
    deliver(peers::PushServer::message("火警", "一号楼三层报警", "HJ7", "0", "2024-05-01 08:00:00"));
    EXPECT_EQ(t::bannerText(), std::string(ui::Application::kNotificationTitle) + "\n一号楼三层报警");
    ASSERT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    t::writeShot(*app.window(), "core_push_banner", 2.0, testsupport::shotsDir());

    ASSERT_TRUE(t::tapBanner());
    t::advance(0.8);
    auto* inbox = dynamic_cast<PushViewController*>(nav().topViewController());
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(ui::Application::shared().applicationState(), ui::Application::State::Active);
    EXPECT_TRUE(t::bannerText().empty());
    EXPECT_TRUE(ui::Application::shared().localNotifications().empty());
    EXPECT_FALSE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    EXPECT_TRUE(app.isMsgConsumed());
    ASSERT_EQ(inbox->records().size(), 1u);

    // A message while the inbox is open: listed at once, on top.
    deliver(peers::PushServer::message("故障", "二号楼烟感故障", "GZ2", "1", "2024-05-01 08:05:00"));
    ASSERT_EQ(inbox->records().size(), 2u);
    EXPECT_EQ(inbox->records().front().at("content"), "二号楼烟感故障");
    EXPECT_EQ(inbox->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_NE(t::findByText("二号楼烟感故障"), nullptr);
    // Its banner leads to the inbox already shown: no second one.
    ASSERT_TRUE(t::tapBanner());
    t::advance(0.8);
    EXPECT_EQ(nav().topViewController(), inbox);
    EXPECT_EQ(nav().viewControllers().size(), 2u);
}

TEST_F(PushTest, RemoteNotificationsGoToThePushClientNotTheInbox) {
    AppDelegate& app = launchConnected();
    nlohmann::json aps = {{"aps", {{"alert", "x"}}}};
    app.didReceiveRemoteNotification(aps);
    std::optional<AppDelegate::BackgroundFetchResult> result;
    app.didReceiveRemoteNotification(aps, [&](AppDelegate::BackgroundFetchResult r) { result = r; });
    EXPECT_EQ(result, AppDelegate::BackgroundFetchResult::NoData);
    EXPECT_EQ(os::PushClient::shared().remoteNotifications().size(), 2u);
    EXPECT_TRUE(stored().empty());
}

TEST_F(PushTest, BadLinesAreDroppedAndALostServerIsReportedAndReconnected) {
    os::PushClient::shared().setReconnectInterval(0.05);
    launchConnected();
    EXPECT_EQ(server.registrations(), std::vector<std::string>{"local-registration"});
    int closed = 0;
    os::NotificationCenter::defaultCenter().addObserver(
        this, os::PushClient::kNetworkDidCloseNotification, [&](const os::Notification&) { ++closed; });
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');  // within the message bound
    for (const std::string& line : {std::string("not json"), std::string("[1,2]"), std::string("{\"title\":"),
                                    std::string("\"text\""), std::string(), deep})
        server.sendLine(line);
    deliverKind("0");
    EXPECT_EQ(stored().size(), 1u);

    // A line that never ends: the client gives the connection up and comes back.
    server.sendLine(std::string(2 * os::PushClient::kMaxLineBytes, 'x'));
    ASSERT_TRUE(t::pumpUntil([&] { return closed == 1; }));
    ASSERT_TRUE(t::pumpUntil([&] { return server.hellos() == 2 && server.clients() == 1; }));
    deliverKind("1");
    EXPECT_EQ(stored().size(), 2u);

    // The server goes away and comes back on the same port.
    int port = server.port();
    server.stop();
    ASSERT_TRUE(t::pumpUntil([&] { return closed == 2; }));
    ASSERT_TRUE(server.start(port));
    ASSERT_TRUE(server.waitClients(1));
    deliverKind("7");
    EXPECT_EQ(stored().size(), 3u);
}

// A burst the push peer writes at once, on a thread of its own: the write
// waits while the app reads no more, and the test's thread stays free to
// pump the run loop. Cut short (a failed assertion), the client lets go of
// the connection, which ends the write.
class Burst {
public:
    Burst(peers::PushServer& server, std::string block)
        : thread_([this, &server, block = std::move(block)] {
              reached_ = server.sendBlock(block);
              done_ = true;
          }) {}
    ~Burst() {
        if (!thread_.joinable()) return;
        if (!done_) os::PushClient::shared().disconnect();
        thread_.join();
    }
    bool done() const { return done_; }
    int reached() {
        thread_.join();
        return reached_;
    }

private:
    std::atomic<bool> done_{false};
    int reached_ = -1;
    std::thread thread_;
};

// Waits (in real time, nothing pumped) for the client's reader, which runs
// on its own thread.
bool readerReaches(const std::function<bool(const os::PushClient::Traffic&)>& cond) {
    for (int i = 0; i < 20000; ++i) {
        if (cond(os::PushClient::shared().traffic())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::string lines(const std::vector<nlohmann::json>& messages) {
    std::string block;
    for (const auto& m : messages) block += os::Json::dump(m) + "\n";
    return block;
}

// Every stored message of the phone, newest first, page by page.
std::vector<PushOffline::Record> allStored() {
    std::vector<PushOffline::Record> all;
    for (;;) {
        auto page = PushOffline().selectOffset(static_cast<int>(all.size()));
        if (page.empty()) return all;
        all.insert(all.end(), page.begin(), page.end());
    }
}

// A server flushing its queue, or a building whose detectors all go off:
// every alarm of a burst is stored, counted and notified, while the client
// reads no further than its bounded hand-over to the app.
TEST_F(PushTest, EveryAlarmOfABurstIsStoredWhileTheReaderWaitsForTheApp) {
    using os::PushClient;
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_voice");
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    PushClient& client = PushClient::shared();
    std::size_t total = 0;
    for (std::size_t n : {200u, 2000u}) {
        SCOPED_TRACE(n);
        const PushClient::Traffic before = client.traffic();
        std::vector<nlohmann::json> burst;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string k = std::to_string(total + i);
            burst.push_back(peers::PushServer::message("火警", "一号楼" + k + "号探测器报警", "HJ" + k, "0",
                                                       "2024-05-01 08:00:00"));
        }
        Burst sending(server, lines(burst));

        // Nothing pumped: the reader fills the hand-over and stops reading.
        ASSERT_TRUE(readerReaches([&](const auto& t) { return t.heldBack > before.heldBack; }));
        EXPECT_EQ(client.traffic().received - before.received, PushClient::kMaxQueuedMessages);
        EXPECT_EQ(client.traffic().queued, PushClient::kMaxQueuedMessages);

        // The app takes them: the reader goes on, and every one arrives.
        const int handledBefore = handled;
        ASSERT_TRUE(t::pumpUntil([&] { return handledAll(handledBefore + static_cast<int>(n)); }, 120));
        EXPECT_EQ(sending.reached(), 1);
        total += n;
        const PushClient::Traffic after = client.traffic();
        EXPECT_EQ(after.received - before.received, n);
        EXPECT_EQ(after.refused, before.refused);
        EXPECT_EQ(after.queued, 0u);
        EXPECT_EQ(after.queuedBytes, 0u);
        EXPECT_LE(after.peakQueued, PushClient::kMaxQueuedMessages);
        EXPECT_LE(after.peakQueuedBytes, PushClient::kMaxQueuedBytes);

        EXPECT_EQ(badge(), static_cast<int>(total));
        EXPECT_EQ(PushOffline().selectAllUnRead(), static_cast<int>(total));
        auto rows = allStored();
        ASSERT_EQ(rows.size(), total);
        for (std::size_t i = 0; i < total; ++i)  // newest first: each once, in the order sent
            ASSERT_EQ(rows[i].at("push_id"), "HJ" + std::to_string(total - 1 - i));
        // Only the latest local notifications are kept.
        const auto& notes = ui::Application::shared().localNotifications();
        ASSERT_EQ(notes.size(), ui::Application::kMaxLocalNotifications);
        EXPECT_EQ(notes.front().alertBody,
                  "一号楼" + std::to_string(total - ui::Application::kMaxLocalNotifications) + "号探测器报警");
        EXPECT_EQ(notes.back().alertBody, "一号楼" + std::to_string(total - 1) + "号探测器报警");
    }
    EXPECT_EQ(vibrations(), 1);  // one loop, however many came
}

// The alarms the push client has handed over when the app takes them are
// stored in one transaction, after which each is announced in turn: when a
// batch is committed (and seen from another connection) none of its sounds
// has played, and every sound of the batches before it has.
TEST_F(PushTest, AlarmsTakenTogetherAreStoredInOneTransactionEachBeforeItIsAnnounced) {
    using os::PushClient;
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_vibrate");
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    auto sounds = [] { return os::SoundEvents::countSystemSound(CCPlayer::kMessageSound); };
    auto committedRows = [] {
        SQLite::Database db(DatabaseHelper::getDBPath());
        return db.execAndGet("select count(*) from PUSH").getInt();
    };
    struct Batch {
        std::uint64_t commits;
        int rows, sounds;
    };
    std::vector<Batch> batches;
    const std::uint64_t commitsBefore = PushOffline::commits();
    os::NotificationCenter::defaultCenter().addObserver(this, PushOffline::kInsertedNotification,
                                                        [&](const os::Notification&) {
                                                            batches.push_back({PushOffline::commits() - commitsBefore,
                                                                               committedRows(), sounds()});
                                                        });
    constexpr int kBurst = 500;
    std::vector<nlohmann::json> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(peers::PushServer::message("通知", "第" + std::to_string(i) + "条", "N" + std::to_string(i),
                                                   "7", "2024-05-01 08:00:00"));
    const PushClient::Traffic before = PushClient::shared().traffic();
    Burst sending(server, lines(burst));
    // The client hands over as many as it may before the app takes any.
    ASSERT_TRUE(readerReaches([&](const auto& t) { return t.heldBack > before.heldBack; }));
    ASSERT_TRUE(t::pumpUntil([&] { return handledAll(kBurst); }, 120));
    EXPECT_EQ(sending.reached(), 1);

    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches.front().rows, static_cast<int>(PushClient::kMaxQueuedMessages));
    EXPECT_LT(batches.size(), static_cast<std::size_t>(kBurst) / 8);
    int storedBefore = 0;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(batches[i].commits, i + 1);  // one commit a batch
        EXPECT_GT(batches[i].rows, storedBefore);
        EXPECT_LE(batches[i].rows - storedBefore, static_cast<int>(PushClient::kMaxQueuedMessages));
        EXPECT_EQ(batches[i].sounds, storedBefore);
        storedBefore = batches[i].rows;
    }
    EXPECT_EQ(storedBefore, kBurst);
    EXPECT_EQ(sounds(), kBurst);
    EXPECT_EQ(badge(), kBurst);
    auto rows = allStored();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kBurst));
    for (int i = 0; i < kBurst; ++i) ASSERT_EQ(rows[i].at("push_id"), "N" + std::to_string(kBurst - 1 - i));
}

// The inbox on screen, scrolled down and two pages read, while a burst
// comes: each alarm is added on top once, newest first; the rows read stay,
// and so does what the user looks at; the next page is still the one after
// the oldest row read, with nothing repeated or skipped, after a delete too;
// the badge and the store's count follow the inbox's changes.
TEST_F(PushTest, AnOpenInboxKeepsItsRowsThroughABurstAndPagesOnWithoutGapsOrRepeats) {
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_voice");
    {
        PushOffline earlier;
        for (int i = 1; i <= 45; ++i)
            earlier.insert("OLD" + std::to_string(i), "0", "旧" + std::to_string(i), "内容", "2024-04-01 08:00:00");
    }
    ui::Application::shared().setApplicationIconBadgeNumber(45);
    nav().pushViewController(std::make_shared<PushViewController>(), true);
    t::advance(0.8);
    auto* inbox = dynamic_cast<PushViewController*>(nav().topViewController());
    ASSERT_NE(inbox, nullptr);
    t::pullFooter(inbox->tableView());
    t::advance(0.5);
    const std::vector<PushOffline::Record> read = inbox->records();
    ASSERT_EQ(read.size(), 40u);
    ASSERT_EQ(read.back().at("push_id"), "OLD6");
    inbox->tableView()->setContentOffset({0, 10 * PushViewController::kRowHeight});

    constexpr int kBurst = 300;
    std::vector<nlohmann::json> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(peers::PushServer::message("故障", "探测器" + std::to_string(i), "GZ" + std::to_string(i), "1",
                                                   "2024-05-01 08:00:00"));
    Burst sending(server, lines(burst));
    ASSERT_TRUE(t::pumpUntil([&] { return handledAll(kBurst); }, 120));
    EXPECT_EQ(sending.reached(), 1);
    t::advance(0.5);

    auto records = inbox->records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kBurst) + read.size());
    for (int i = 0; i < kBurst; ++i) ASSERT_EQ(records[i].at("push_id"), "GZ" + std::to_string(kBurst - 1 - i));
    for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(records[kBurst + i], read[i]) << i;
    EXPECT_EQ(inbox->tableView()->numberOfRowsInSection(0), kBurst + 40);
    // The row the user looked at is still at the top of the list's view.
    EXPECT_DOUBLE_EQ(inbox->tableView()->contentOffset().y, (kBurst + 10) * PushViewController::kRowHeight);
    EXPECT_EQ(badge(), kBurst + 45);
    EXPECT_EQ(PushOffline().selectAllUnRead(), kBurst + 45);

    // A row of the pages read is deleted; the next page is what lies before
    // the oldest row read: OLD5..OLD1, once each.
    ui::Button* del = t::swipeToDelete(inbox->tableView(), {0, kBurst + 20});
    ASSERT_NE(del, nullptr);
    ASSERT_TRUE(t::tap(del));
    EXPECT_EQ(badge(), kBurst + 44);
    t::pullFooter(inbox->tableView());
    t::advance(0.5);
    records = inbox->records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kBurst) + 44);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(records[kBurst + 39 + i].at("push_id"), "OLD" + std::to_string(5 - i));
    std::set<std::string> ids;
    for (const auto& r : records) ids.insert(r.at("id"));
    EXPECT_EQ(ids.size(), records.size());
    t::pullFooter(inbox->tableView());
    t::advance(0.5);
    EXPECT_EQ(inbox->records().size(), static_cast<std::size_t>(kBurst) + 44);

    // Read in the inbox, then one more alarm: the app's count sees the read mark.
    inbox->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(t::selectRow(inbox->tableView(), {0, 0}));
    t::advance(0.5);
    nav().popToViewController(inbox, false);
    EXPECT_EQ(badge(), kBurst + 43);
    deliverKind("0");
    EXPECT_EQ(badge(), kBurst + 44);
    EXPECT_EQ(PushOffline().selectAllUnRead(), kBurst + 44);
    EXPECT_EQ(inbox->records().front().at("push_id"), "F1");
    EXPECT_EQ(inbox->records()[1].at("flag"), "1");
    for (int i = 0; i < 40 && !t::bannerText().empty(); ++i) t::advance(5.0);  // the banners gone
    EXPECT_EQ(inbox->tableView()->contentOffset().y, 0);
    // The new alarm on top, unread; under it the one read in the inbox.
    t::writeShot(*app_->window(), "core_push_inbox_after_burst", 2.0, testsupport::shotsDir());
}

// 200 fire alarms while the store cannot write (another connection holds
// the write lock; the disk is full), the inbox open: each is announced at
// once and kept in memory in order; the badge and the inbox show the kept
// ones with the stored; no turn of the UI loop waits on the store longer
// than its short busy wait, while the burst comes and while the store is
// tried again; once the store takes writes, every alarm is stored once, in
// order, and the inbox's rows stay where they are.
TEST_F(PushTest, AStoreThatCannotWriteLosesNoAlarmAndHoldsNoTurn) {
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_vibrate");
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    nav().pushViewController(std::make_shared<PushViewController>(), true);
    t::advance(0.8);
    auto* inbox = dynamic_cast<PushViewController*>(nav().topViewController());
    ASSERT_NE(inbox, nullptr);
    auto& loop = os::RunLoop::main();
    // One turn of the window's loop; the store's wait in it.
    double longestWait = 0;
    auto turn = [&](double seconds) {
        const double before = PushOffline::busyWaited();
        const bool more = loop.runTurn(seconds);
        longestWait = std::max(longestWait, PushOffline::busyWaited() - before);
        return more;
    };

    pushtest::LockedStore locked;
    pushtest::FullDisk full;
    struct Case {
        const char* what;
        pushtest::StoreBlock& block;
    } cases[] = {{"lock", locked}, {"full", full}};
    constexpr int kBurst = 200;
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCPlayer::sharedInstance().stop();
        c.block.block();
        const std::size_t storedBefore = allStored().size();
        std::vector<nlohmann::json> burst;
        for (int i = 0; i < kBurst; ++i) {
            const std::string k = std::string(c.what) + std::to_string(i);
            burst.push_back(peers::PushServer::message("火警", "一号楼" + k + "号探测器报警", k, "0", "2024-05-01 08:00:00"));
        }
        Burst sending(server, lines(burst));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!handledAll(total + kBurst) && std::chrono::steady_clock::now() < deadline)
            if (!turn(0)) loop.waitForWork(0.05);
        ASSERT_TRUE(handledAll(total + kBurst));
        EXPECT_EQ(sending.reached(), 1);

        // Announced at once, kept in order, shown.
        const std::string newest = "一号楼" + std::string(c.what) + std::to_string(kBurst - 1) + "号探测器报警";
        EXPECT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
        EXPECT_EQ(ui::Application::shared().localNotifications().back().alertBody, newest);
        EXPECT_NE(t::bannerText().find(newest), std::string::npos) << t::bannerText();
        const std::size_t storedNew = allStored().size() - storedBefore;
        EXPECT_EQ(PushOffline::keptCount(), kBurst - storedNew);
        ASSERT_GT(PushOffline::keptCount(), 0u) << "the store took every write";
        EXPECT_EQ(badge(), total + kBurst);
        ASSERT_EQ(inbox->records().size(), static_cast<std::size_t>(total + kBurst));
        for (int i = 0; i < kBurst; ++i)
            ASSERT_EQ(inbox->records()[i].at("push_id"), std::string(c.what) + std::to_string(kBurst - 1 - i));
        EXPECT_EQ(inbox->tableView()->numberOfRowsInSection(0), total + kBurst);
        inbox->tableView()->setContentOffset({0, 30 * PushViewController::kRowHeight});

        // The store still cannot write for a minute: tried again, no turn held.
        for (int i = 0; i < 60; ++i) turn(1.0);
        EXPECT_EQ(allStored().size(), storedBefore + storedNew);

        c.block.release();
        for (int i = 0; i < 5; ++i) turn(1.0);
        EXPECT_EQ(PushOffline::keptCount(), 0u);
        total += kBurst;
        auto rows = allStored();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(total));
        for (int i = 0; i < kBurst; ++i)  // newest first: each once, in the order sent
            ASSERT_EQ(rows[i].at("push_id"), std::string(c.what) + std::to_string(kBurst - 1 - i));
        EXPECT_EQ(badge(), total);
        ASSERT_EQ(inbox->records().size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(inbox->records()[i], rows[i]) << i;
        EXPECT_DOUBLE_EQ(inbox->tableView()->contentOffset().y, 30 * PushViewController::kRowHeight);
        inbox->tableView()->setContentOffset({0, 0});
    }
    EXPECT_GT(longestWait, 0);  // the lock was met
    EXPECT_LE(longestWait, PushOffline::kBusyWaitSeconds + 1e-9);
}

// 30,000 alarms while another connection holds the store's write lock:
// the person is told at once, standing (a strip on every screen, a note in
// the inbox, with the count); past the bound in memory the app goes on
// reading its link and keeps the rest aside, so a fire alarm sent then is
// announced and sounds. Once the store takes writes everything goes in,
// once, in the order sent, and the notice goes. The test drives the run
// loop's clock.
TEST_F(PushTest, WhileTheStoreCannotSaveThePersonIsToldAndEveryAlarmIsAnnounced) {
    using os::PushClient;
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_vibrate");
    os::UserDefaults::standard().setBool(false, "push_voice");
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    PushClient& client = PushClient::shared();
    auto& loop = os::RunLoop::main();
    constexpr int kBurst = 30000;
    std::vector<nlohmann::json> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(peers::PushServer::message("故障", "探测器" + std::to_string(i), "B" + std::to_string(i), "1",
                                                   "2024-05-01 08:00:00"));
    pushtest::LockedStore locked;
    locked.block();
    testing::internal::CaptureStdout();  // the app logs every message
    testing::internal::CaptureStderr();  // and the store each failed try
    const double lockedAt = loop.now();
    Burst sending(server, lines(burst));
    // Told within a second of the hold: at the first alarm the store could not take.
    ASSERT_TRUE(t::turnUntil([&] { return PushOffline::storeBlocked(); }, 60));
    EXPECT_LE(loop.now() - lockedAt, 1.0);
    PushStoreNotice* strip = PushStoreNotice::shownIn(*app_->window());
    ASSERT_NE(strip, nullptr);
    EXPECT_NE(strip->text().find("条报警暂存本机"), std::string::npos) << strip->text();
    EXPECT_FALSE(strip->isUserInteractionEnabled());

    // The link is never held: every alarm is taken, announced and counted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    bool everHeld = false;
    while (!(sending.done() && handledAll(kBurst)) && std::chrono::steady_clock::now() < deadline) {
        if (!loop.runTurn(0)) loop.waitForWork(0.05);
        everHeld = everHeld || client.isHeldBack();
    }
    ASSERT_TRUE(handledAll(kBurst)) << handled;
    EXPECT_FALSE(everHeld);
    EXPECT_EQ(sending.reached(), 1);
    EXPECT_EQ(PushOffline::keptCount(), static_cast<std::size_t>(kBurst));
    EXPECT_GT(PushOffline::keptAside(), 0u);
    EXPECT_FALSE(PushOffline::keptFull());
    EXPECT_EQ(badge(), kBurst);
    t::turn();
    EXPECT_EQ(PushStoreNotice::shownIn(*app_->window())->text(),
              PushStoreNotice::shortText(true, false, kBurst));

    // A fire alarm now still sounds.
    os::UserDefaults::standard().setBool(true, "push_voice");
    deliver(peers::PushServer::message("火警", "一号楼三层报警", "HJ1", "0", "2024-05-01 08:01:00"));
    EXPECT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    EXPECT_EQ(ui::Application::shared().localNotifications().back().alertBody, "一号楼三层报警");

    // The inbox says it too.
    nav().pushViewController(std::make_shared<PushViewController>(), true);
    t::advance(0.8);
    auto* inbox = dynamic_cast<PushViewController*>(nav().topViewController());
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(inbox->noteText(), PushStoreNotice::longText(true, false, kBurst + 1));
    EXPECT_NE(inbox->noteText().find("30001条报警暂存在本机"), std::string::npos) << inbox->noteText();
    EXPECT_TRUE(PushStoreNotice::shownIn(*app_->window())->isHidden());  // the note says it there
    // The note above the rows, the strip under the bar.
    t::writeShot(*app_->window(), "core_push_inbox_store_cannot_save", 2.0, testsupport::shotsDir());

    locked.release();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (PushOffline::keptCount() > 0 && std::chrono::steady_clock::now() < until) loop.runTurn(0.5);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(PushOffline::keptCount(), 0u);
    EXPECT_FALSE(PushOffline::storeBlocked());
    t::turn();
    EXPECT_EQ(PushStoreNotice::shownIn(*app_->window()), nullptr);
    EXPECT_EQ(inbox->noteText(), "");
    EXPECT_EQ(badge(), kBurst + 1);
    SQLite::Database db(DatabaseHelper::getDBPath());
    SQLite::Statement st(db, "select push_id from PUSH order by id");
    int i = 0;
    while (st.executeStep() && i < kBurst) ASSERT_EQ(st.getColumn(0).getString(), "B" + std::to_string(i++));
    EXPECT_EQ(i, kBurst);
    EXPECT_EQ(st.getColumn(0).getString(), "HJ1");
    EXPECT_FALSE(st.executeStep());
}

// While only a read mark and a delete of stored messages wait (another
// connection holds the write lock), the strip and the inbox's note say
// that, and claim no alarm held; once the store takes them both go, and
// the marks are in the store. The test drives the run loop's clock.
TEST_F(PushTest, WhileOnlyMarksWaitTheNoticeSaysSoAndClaimsNoAlarm) {
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_vibrate");
    os::UserDefaults::standard().setBool(false, "push_voice");
    for (int i = 0; i < 3; ++i)
        deliver(peers::PushServer::message("火警", "探测器" + std::to_string(i), "M" + std::to_string(i), "0",
                                           "2024-05-01 08:00:00"));
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 3u);
    pushtest::LockedStore locked;
    locked.block();
    testing::internal::CaptureStderr();  // the store's failed tries
    PushOffline inbox;
    inbox.update(rows[0].at("id"));
    inbox.deleteById(rows[1].at("id"));
    ASSERT_EQ(PushOffline::keptMarks(), 2u);
    ASSERT_EQ(PushOffline::keptCount(), 0u);
    ASSERT_TRUE(t::advanceUntil([] { return PushOffline::storeBlocked(); }, 5));
    t::turn();
    PushStoreNotice* strip = PushStoreNotice::shownIn(*app_->window());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->text(), "推送存储无法保存：2条已读或删除待存入");
    EXPECT_EQ(strip->text().find("报警"), std::string::npos) << strip->text();
    nav().pushViewController(std::make_shared<PushViewController>(), false);
    t::advance(0.5);
    auto* screen = dynamic_cast<PushViewController*>(nav().topViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->noteText(), "推送存储暂时无法保存。2条已读或删除的标记暂存在本机，存储恢复后自动存入。");
    // Marked as the person left them, stored or not.
    EXPECT_EQ(screen->records().size(), 2u);
    EXPECT_EQ(PushOffline().unreadCount(), 1);

    locked.release();
    ASSERT_TRUE(t::advanceUntil([] { return !PushOffline::storeBlocked() && PushOffline::keptMarks() == 0; }, 10));
    t::turn();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(PushStoreNotice::shownIn(*app_->window()), nullptr);
    EXPECT_EQ(screen->noteText(), "");
    SQLite::Database db(DatabaseHelper::getDBPath());
    EXPECT_EQ(db.execAndGet("select count(*) from PUSH").getInt(), 2);
    EXPECT_EQ(db.execAndGet("select count(*) from PUSH where flag='0'").getInt(), 1);
}

// A launch with a journal a run left full (at its bound, behind a window of
// alarms, the store taking writes again): the link is never held back, and
// a fire alarm sent as the app comes up is announced and sounds in the
// turns that read it, while the backlog still goes in, a slice a turn; it
// is stored after the backlog, once.
TEST_F(PushTest, AFireAlarmAfterALaunchWithAFullJournalIsAnnouncedAtOnce) {
    pushstore::testing::setJournalLimit(64 * 1024);
    std::size_t backlog = 0;
    {
        PushOffline run;
        run.selectAllUnRead();  // the file and its tables
        pushtest::LockedStore locked;
        locked.block();
        testing::internal::CaptureStderr();
        for (int b = 0; !PushOffline::keptFull() && b < 200; ++b) {
            std::vector<PushOffline::Message> batch;
            for (int i = 0; i < 100; ++i)
                batch.push_back({"B" + std::to_string(b * 100 + i), "1", "故障", "探测器", "2024-05-01 07:00:00"});
            run.insertAll(batch);
        }
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(PushOffline::keptFull());
        backlog = PushOffline::keptCount() - PushOffline::keptUnsaved();
        PushOffline::resetKept();  // the run ends, its journal full
    }
    // Slices of the least a slice takes, however fast the machine.
    double fake = 0;
    pushstore::testing::setSliceClock([&fake] { return fake += PushOffline::kSliceSeconds; });
    launch();
    ASSERT_TRUE(server.waitClients(1));
    auto& client = os::PushClient::shared();
    EXPECT_FALSE(client.isHeldBack());
    EXPECT_FALSE(PushOffline::keptFull());
    // Read off the link before the loop turns: the backlog has not gone in.
    ASSERT_EQ(server.send(peers::PushServer::message("火警", "一号楼三层报警", "FIRE", "0", "2024-05-01 08:00:00")), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a bound, not a delay
    while (client.traffic().queued == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(client.traffic().queued, 1u);
    const std::size_t notesBefore = ui::Application::shared().localNotifications().size();
    int turns = 0;
    while (ui::Application::shared().localNotifications().size() == notesBefore && turns < 10) {
        t::turn();
        ++turns;
        EXPECT_FALSE(client.isHeldBack());
    }
    ASSERT_GT(ui::Application::shared().localNotifications().size(), notesBefore) << turns;
    EXPECT_EQ(ui::Application::shared().localNotifications().back().alertBody, "一号楼三层报警");
    EXPECT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    {
        // The backlog still going in.
        SQLite::Database db(DatabaseHelper::getDBPath());
        EXPECT_LT(db.execAndGet("select count(*) from PUSH").getInt(), static_cast<int>(backlog / 2));
    }
    ASSERT_TRUE(t::turnUntil([] { return PushOffline::keptCount() == 0; }, 120));
    SQLite::Database db(DatabaseHelper::getDBPath());
    SQLite::Statement st(db, "select push_id from PUSH order by id");
    std::vector<std::string> ids;
    while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
    ASSERT_EQ(ids.size(), backlog + 1);
    for (std::size_t i = 0; i < backlog; ++i) ASSERT_EQ(ids[i], "B" + std::to_string(i));
    EXPECT_EQ(ids.back(), "FIRE");
}

// Shown as the store states it, whatever waits: the alarms and the marks
// each named only when some wait.
TEST(PushStoreNoticeText, NamesWhatWaitsAndOnlyThat) {
    struct Case {
        bool blocked, full;
        std::size_t kept, marks;
        const char* strip;
    } cases[] = {
        {false, false, 5, 2, ""},
        {true, false, 3, 0, "推送存储无法保存：3条报警暂存本机"},
        {true, false, 0, 1, "推送存储无法保存：1条已读或删除待存入"},
        {true, false, 4, 2, "推送存储无法保存：4条报警暂存本机，2条已读或删除待存入"},
        {true, true, 7, 0, "推送存储无法保存：7条报警暂存本机，其余在服务器等待"},
        {false, true, 0, 0, "推送存储无法保存：报警在服务器等待"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PushStoreNotice::shortText(c.blocked, c.full, c.kept, c.marks), c.strip);
        const std::string note = PushStoreNotice::longText(c.blocked, c.full, c.kept, c.marks);
        EXPECT_EQ(note.empty(), std::string(c.strip).empty()) << c.strip;
        if (note.empty()) continue;
        EXPECT_EQ(note.find("0条"), std::string::npos) << note;
        EXPECT_EQ(note.find("条报警") != std::string::npos, c.kept > 0) << note;
        EXPECT_EQ(note.find("标记") != std::string::npos, c.marks > 0) << note;
    }
}

// Past the file aside's bound too (made small here) the app reads no more
// from its link, so the rest wait with the sender (held back by the server),
// and the notice says that alarms wait at the server. Once the store takes
// writes the backlog goes in, the app reads again, and every alarm is
// stored once, in the order sent.
TEST_F(PushTest, PastBothBoundsTheLinkWaitsTheNoticeSaysSoAndNothingIsLost) {
    using os::PushClient;
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_vibrate");
    os::UserDefaults::standard().setBool(false, "push_voice");
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    pushstore::testing::setJournalLimit(64 * 1024);
    PushClient& client = PushClient::shared();
    auto& loop = os::RunLoop::main();
    const int kBurst = static_cast<int>(PushOffline::kMaxKeptMessages) + 3000;
    std::vector<nlohmann::json> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(peers::PushServer::message("火警", "探测器" + std::to_string(i), "B" + std::to_string(i), "0",
                                                   "2024-05-01 08:00:00"));
    pushtest::LockedStore locked;
    locked.block();
    testing::internal::CaptureStdout();  // the app logs every message
    Burst sending(server, lines(burst));
    auto driveUntil = [&](const std::function<bool()>& done, double step) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            if (!loop.runTurn(step)) loop.waitForWork(0.05);
        return done();
    };
    // Everything the client handed over is taken: the bounds are reached and the client holds back.
    ASSERT_TRUE(driveUntil(
        [&] { return PushOffline::keptFull() && client.isHeldBack() && client.traffic().queued == 0 && settled(); },
        0));
    const int taken = handled;
    EXPECT_LT(taken, kBurst);
    EXPECT_GE(PushOffline::keptCount(), PushOffline::kMaxKeptMessages);
    EXPECT_EQ(PushOffline::keptCount(), static_cast<std::size_t>(taken));
    EXPECT_GT(PushOffline::keptAside(), 0u);
    EXPECT_LE(PushOffline::asideBytes(), 64u * 1024);
    EXPECT_EQ(badge(), taken);
    EXPECT_EQ(ui::Application::shared().localNotifications().back().alertBody, "探测器" + std::to_string(taken - 1));
    PushStoreNotice* strip = PushStoreNotice::shownIn(*app_->window());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->text(), PushStoreNotice::shortText(true, true, taken));
    EXPECT_NE(strip->text().find("其余在服务器等待"), std::string::npos);
    // Still locked: the store is tried again, and nothing more is read.
    for (int i = 0; i < 10; ++i) loop.runTurn(1.0);
    EXPECT_EQ(handled, taken);
    EXPECT_TRUE(client.isHeldBack());
    // The rest waits in the link's socket buffers and at the server; how much
    // the kernel's buffers take is the machine's, so the sender may be done.

    locked.release();
    ASSERT_TRUE(driveUntil([&] { return sending.done() && handledAll(kBurst) && PushOffline::keptCount() == 0; },
                           0.5));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sending.reached(), 1);
    EXPECT_FALSE(client.isHeldBack());
    EXPECT_FALSE(PushOffline::keptFull());
    EXPECT_EQ(PushStoreNotice::shownIn(*app_->window()), nullptr);
    EXPECT_EQ(badge(), kBurst);
    SQLite::Database db(DatabaseHelper::getDBPath());
    SQLite::Statement st(db, "select push_id from PUSH order by id");
    int i = 0;
    while (st.executeStep()) ASSERT_EQ(st.getColumn(0).getString(), "B" + std::to_string(i++));
    EXPECT_EQ(i, kBurst);
    pushstore::testing::setJournalLimit(0);
}

// A run of the app whose disk takes no byte (a file-size limit of 0 in a
// child process, as a disk 100 % full) while the store cannot write either:
// the first line the journal refuses holds the link back at once, so the
// app takes no more than the link had already read, the strip says the
// rest waits at the server, and the log says why. Killed then, the run
// loses only what it had read; the server held everything after it.
TEST_F(PushTest, ADiskThatRefusesTheJournalHoldsTheLinkAtOnce) {
    using os::PushClient;
    PushOffline().selectAllUnRead();  // the store's file, made while the disk takes it
    constexpr int kBurst = 3000;
    int report[2], logPipe[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(logPipe), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        ::close(logPipe[0]);
        ::dup2(logPipe[1], STDERR_FILENO);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        auto say = [&](const std::string& line) {
            const std::string text = line + "\n";
            return ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        };
        AppDelegate& app = launch();
        os::UserDefaults::standard().setBool(false, "push_vibrate");
        os::UserDefaults::standard().setBool(false, "push_voice");
        PushClient& client = PushClient::shared();
        if (!t::pumpUntil([&] { return client.isConnected(); }, 30)) ::_exit(2);
        pushtest::LockedStore locked;
        locked.block();
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit none{};
        ::getrlimit(RLIMIT_FSIZE, &none);
        none.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0) ::_exit(3);
        std::size_t taken = 0;
        os::NotificationCenter::defaultCenter().addObserver(
            &taken, PushClient::kNetworkDidReceiveMessageNotification, [&](const os::Notification&) { ++taken; });
        say("ready");
        // Until the link is held and what it had handed over is taken.
        const bool held = t::pumpUntil(
            [&] {
                return PushOffline::keptFull() && client.isHeldBack() && client.traffic().queued == 0 &&
                       app.messagesWaiting() == 0 && taken > 0;
            },
            60);
        const std::size_t heldAt = taken;
        for (int i = 0; i < 20; ++i) t::advance(1.0);  // the store tried again: nothing more read
        PushStoreNotice* strip = PushStoreNotice::shownIn(*app.window());
        say(std::to_string(held) + " " + std::to_string(heldAt) + " " + std::to_string(taken) + " " +
            std::to_string(PushOffline::keptCount()) + " " + std::to_string(PushOffline::keptUnsaved()) + " " +
            std::to_string(client.isHeldBack()) + " " +
            std::to_string(strip && strip->text().find("其余在服务器等待") != std::string::npos) + " " +
            std::to_string(client.traffic().received));
        std::fflush(nullptr);
        ::raise(SIGKILL);
        ::_exit(4);
    }
    ::close(report[1]);
    ::close(logPipe[1]);
    std::string said;
    auto readLine = [&] {
        std::string line;
        char c;
        while (::read(report[0], &c, 1) == 1 && c != '\n') line += c;
        return line;
    };
    std::string log;
    std::thread logReader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(logPipe[0], buffer, sizeof buffer)) > 0) log.append(buffer, static_cast<std::size_t>(n));
    });
    ASSERT_EQ(readLine(), "ready");
    std::vector<nlohmann::json> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(peers::PushServer::message("火警", "探测器" + std::to_string(i), "H" + std::to_string(i), "0",
                                                   "2024-05-01 08:00:00"));
    std::thread sending([&] { server.sendBlock(lines(burst)); });
    said = readLine();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    sending.join();
    logReader.join();
    ::close(report[0]);
    ::close(logPipe[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << said << "\n" << log.substr(0, 2000);
    int held = 0, heldAt = 0, taken = 0, kept = 0, unsaved = 0, stillHeld = 0, stripSays = 0, received = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "%d %d %d %d %d %d %d %d", &held, &heldAt, &taken, &kept, &unsaved,
                          &stillHeld, &stripSays, &received),
              8)
        << said;
    EXPECT_EQ(held, 1) << said << "\n" << log.substr(0, 2000);
    EXPECT_EQ(stillHeld, 1);
    EXPECT_EQ(stripSays, 1);
    // Nothing more was read once held; what was taken is all in memory
    // (no disk took any), and it is no more than one hand-over of the link.
    EXPECT_EQ(taken, heldAt);
    EXPECT_EQ(kept, taken);
    EXPECT_EQ(unsaved, taken);
    EXPECT_EQ(received, taken);
    EXPECT_LE(taken, static_cast<int>(2 * PushClient::kMaxQueuedMessages) + 1) << said;
    EXPECT_LT(taken, kBurst);
    EXPECT_NE(log.find("push journal: "), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("no more taken until the store takes writes"), std::string::npos) << log.substr(0, 2000);
    // The next launch finds nothing stored or journaled: the run's loss is
    // what it had read, nothing more.
    EXPECT_FALSE(PushOffline::adoptJournal());
    EXPECT_TRUE(allStored().empty());
}

// A store that refuses every message for what it holds (a trigger here)
// never holds the link: 10,100 refused, each named once, then fire alarms
// are all taken and stored.
TEST_F(PushTest, MessagesTheStoreRefusesNeverHoldTheLink) {
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_vibrate");
    os::UserDefaults::standard().setBool(false, "push_voice");
    {
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        db.exec("create trigger refuse before insert on PUSH when new.title='坏' begin select raise(abort, 'bad'); end");
    }
    const int kRefused = static_cast<int>(PushOffline::kMaxKeptMessages) + 100;
    std::vector<nlohmann::json> bad;
    for (int i = 0; i < kRefused; ++i)
        bad.push_back(peers::PushServer::message("坏", "x", "X" + std::to_string(i), "0", "t"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Burst sending(server, lines(bad));
    ASSERT_TRUE(t::pumpUntil([&] { return sending.done() && handledAll(kRefused); }, 300));
    testing::internal::GetCapturedStdout();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sending.reached(), 1);
    std::size_t named = 0;
    for (std::size_t at = log.find("refused 0 message X"); at != std::string::npos;
         at = log.find("refused 0 message X", at + 1))
        ++named;
    EXPECT_EQ(named, static_cast<std::size_t>(kRefused));
    EXPECT_EQ(PushOffline::keptCount(), 0u);
    EXPECT_FALSE(PushOffline::keptFull());
    EXPECT_FALSE(os::PushClient::shared().isHeldBack());
    for (int i = 0; i < 5; ++i)
        deliver(peers::PushServer::message("火警", "一号楼", "HJ" + std::to_string(i), "0", "2024-05-01"));
    auto rows = stored();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].at("push_id"), "HJ4");
}

// The app ends while its link holds alarms it has not handled (posted to
// the loop, waiting with the reader, in the socket): they are stored with
// the kept ones, or wait in the journal for the next launch when the store
// cannot take them.
class LinkAtTheEndTest : public PushTest {
protected:
    void endWithTheLinkFull(bool storeWorks) {
        AppDelegate& app = launchConnected();
        os::UserDefaults::standard().setBool(false, "push_vibrate");
        pushtest::LockedStore locked;
        if (!storeWorks) locked.block();
        constexpr int kLink = 500;
        std::vector<nlohmann::json> burst;
        for (int i = 0; i < kLink; ++i)
            burst.push_back(peers::PushServer::message("火警", "一号楼", "L" + std::to_string(i), "0", "2024-05-01"));
        // Written into the app's socket; the loop takes none of it.
        ASSERT_EQ(server.sendBlock(lines(burst)), 1);
        ASSERT_TRUE(readerReaches([](const os::PushClient::Traffic& t) { return t.heldBack > 0; }));
        EXPECT_EQ(handled, 0);
        app.setQuitStoreSeconds(0);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        app.applicationWillTerminate();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("push: 500 messages read from the link as the app ends"), std::string::npos) << out;
        locked.release();
        auto all = PushOffline().selectNewer(0);
        if (storeWorks) {
            ASSERT_EQ(all.size(), static_cast<std::size_t>(kLink));
            for (int i = 0; i < kLink; ++i) ASSERT_EQ(all[kLink - 1 - i].at("push_id"), "L" + std::to_string(i));
        } else {
            // Each waits in the journal, and the next launch stores it.
            EXPECT_TRUE(all.empty());
            EXPECT_NE(log.find("500 messages stay in the journal"), std::string::npos) << log.substr(0, 500);
            EXPECT_EQ(log.find("lost 0 message"), std::string::npos) << log.substr(0, 500);
            EXPECT_TRUE(PushOffline::adoptJournal());
            for (int i = 0; i < 100 && (PushOffline::keptCount() > 0 || PushOffline::readingJournal()); ++i)
                t::advance(PushOffline::kRetryMaxSeconds);
            all = PushOffline().selectNewer(0);
            ASSERT_EQ(all.size(), static_cast<std::size_t>(kLink));
            for (int i = 0; i < kLink; ++i) ASSERT_EQ(all[kLink - 1 - i].at("push_id"), "L" + std::to_string(i));
        }
        // Nothing of it is left to hand over.
        t::advance(1);
        EXPECT_EQ(handled, 0);
        EXPECT_EQ(PushOffline::keptCount(), 0u);
    }
};

TEST_F(LinkAtTheEndTest, TheLinksAlarmsAreStoredWhenTheStoreTakesThem) { endWithTheLinkFull(true); }

TEST_F(LinkAtTheEndTest, TheLinksAlarmsWaitInTheJournalWhenTheStoreCannotTakeThem) { endWithTheLinkFull(false); }

// The app ends with alarms kept: when the store takes writes they are
// stored, in order; when it still cannot within the wait, they wait in the
// journal and the next launch stores them.
TEST_F(PushTest, AlarmsKeptWhenTheAppEndsAreStoredOrLeftForTheNextLaunch) {
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_vibrate");
    pushtest::LockedStore locked;
    locked.block();
    for (const char* id : {"Q1", "Q2", "Q3"})
        deliver(peers::PushServer::message("火警", "一号楼", id, "0", "2024-05-01 08:00:00"));
    ASSERT_EQ(PushOffline::keptCount(), 3u);
    locked.release();  // the retry not yet due
    app_->applicationWillTerminate();
    EXPECT_EQ(PushOffline::keptCount(), 0u);
    auto rows = allStored();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("push_id"), "Q3");
    EXPECT_EQ(rows[2].at("push_id"), "Q1");
    // The link ends with the app: a new one for the second round.
    os::PushClient::shared().setupWithOption(nullptr);
    ASSERT_TRUE(t::pumpUntil([&] { return server.hellos() == 2 && server.clients() == 1; }));

    locked.block();
    for (const char* id : {"R1", "R2"}) deliver(peers::PushServer::message("故障", "二号楼", id, "1", "2024-05-02"));
    app_->setQuitStoreSeconds(0);  // one try, with the lock's short wait
    testing::internal::CaptureStderr();
    app_->applicationWillTerminate();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("2 messages stay in the journal"), std::string::npos) << log;
    EXPECT_EQ(log.find("lost"), std::string::npos) << log;
    EXPECT_EQ(PushOffline::keptCount(), 0u);
    locked.release();
    EXPECT_EQ(allStored().size(), 3u);
    // The next launch stores them.
    EXPECT_TRUE(PushOffline::adoptJournal());
    for (int i = 0; i < 10 && (PushOffline::keptCount() > 0 || PushOffline::readingJournal()); ++i)
        t::advance(PushOffline::kRetryMaxSeconds);
    rows = allStored();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].at("push_id"), "R2");
    EXPECT_EQ(rows[0].at("content"), "二号楼");
    EXPECT_EQ(rows[1].at("push_id"), "R1");
}

// Two million messages the app has no use for (no kind), then a real alarm:
// the client holds the server back instead of dropping, and the alarm is stored.
TEST_F(PushTest, AnAlarmAfterAFloodOfEmptyMessagesArrives) {
    using os::PushClient;
    launchConnected();
    PushClient& client = PushClient::shared();
    constexpr int kFlood = 2000000;
    std::string block;
    block.reserve(3 * kFlood + 200);
    for (int i = 0; i < kFlood; ++i) block += "{}\n";
    block += lines({peers::PushServer::message("火警", "一号楼三层报警", "HJ7", "0", "2024-05-01 08:00:00")});
    testing::internal::CaptureStdout();  // the app logs every message
    {
        Burst sending(server, std::move(block));
        ASSERT_TRUE(t::pumpUntil([&] { return handledAll(kFlood + 1); }, 300));
        EXPECT_EQ(sending.reached(), 1);
    }
    std::fflush(stdout);
    // Nothing to say from the client: no line per message, none dropped.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("push: "), std::string::npos);
    auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("push_id"), "HJ7");
    EXPECT_EQ(badge(), 1);
    const PushClient::Traffic seen = client.traffic();
    EXPECT_EQ(seen.received, static_cast<std::size_t>(kFlood) + 1);
    EXPECT_GT(seen.heldBack, 0u);
    EXPECT_LE(seen.peakQueued, PushClient::kMaxQueuedMessages);
    EXPECT_EQ(seen.queued, 0u);
}

// A server that sends faster than the app stores, large messages and lines
// the client refuses among them: oversize and malformed lines are refused
// with one log line as refusing starts and one as it ends; the hand-over is
// bounded in bytes before it is in messages; every message is stored, one
// vibration loop runs however many arrive, and only the latest local
// notifications are kept.
TEST_F(PushTest, AFloodWaitsInAHandOverBoundedInBytesAndRefusedLinesAreLoggedOncePerRun) {
    using os::PushClient;
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_voice");
    PushClient& client = PushClient::shared();
    const PushClient::Traffic before = client.traffic();
    auto content = [](int i) { return std::string(3000, 'y') + "#" + std::to_string(i); };

    std::string block;
    const std::string oversize(60 * 1024, 'x');
    for (int i = 0; i < 3; ++i)
        block += lines({peers::PushServer::message("火警", oversize, "F", "0", "t")});
    for (const char* junk : {"not json", "[1,2]", "{\"title\":", "\"text\"", "null"}) block += std::string(junk) + "\n";
    constexpr int kFlood = 300;  // each one stored (and synced) by the app
    for (int i = 0; i < kFlood; ++i) block += lines({peers::PushServer::message("火警", content(i), "F", "0", "t")});
    block += "not json\n[]\n";
    block += lines({peers::PushServer::message("故障", "末条", "G", "1", "t")});

    testing::internal::CaptureStdout();
    {
        Burst sending(server, block);
        // Nothing pumped: the reader stops at the byte bound, well before 64 messages of 3 KB.
        ASSERT_TRUE(readerReaches([&](const auto& t) { return t.heldBack > before.heldBack; }));
        const PushClient::Traffic held = client.traffic();
        EXPECT_EQ(held.refused - before.refused, 8u);
        EXPECT_LT(held.queued, PushClient::kMaxQueuedMessages);
        EXPECT_GE(held.queued, PushClient::kMaxQueuedBytes / 3100 - 1);
        EXPECT_LE(held.queuedBytes, PushClient::kMaxQueuedBytes);
        EXPECT_TRUE(client.isConnected());

        ASSERT_TRUE(t::pumpUntil([&] { return handledAll(kFlood + 1); }, 120));
        EXPECT_EQ(sending.reached(), 1);
    }
    std::fflush(stdout);
    const std::string log = testing::internal::GetCapturedStdout();
    auto count = [&log](const std::string& what) {
        std::size_t n = 0;
        for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("push: refused a message of 61"), 1u);
    EXPECT_EQ(count("push: refused a line that is not a JSON object"), 1u);
    EXPECT_EQ(count("push: 8 lines refused in a row"), 1u);
    EXPECT_EQ(count("push: 2 lines refused in a row"), 1u);

    const PushClient::Traffic seen = client.traffic();
    EXPECT_EQ(seen.received - before.received, static_cast<std::size_t>(kFlood) + 1);
    EXPECT_EQ(seen.refused - before.refused, 10u);
    EXPECT_EQ(seen.queued, 0u);
    EXPECT_LE(seen.peakQueuedBytes, PushClient::kMaxQueuedBytes);
    EXPECT_EQ(badge(), kFlood + 1);
    const auto& notes = ui::Application::shared().localNotifications();
    ASSERT_EQ(notes.size(), ui::Application::kMaxLocalNotifications);
    EXPECT_EQ(notes.front().alertBody, content(kFlood + 1 - static_cast<int>(ui::Application::kMaxLocalNotifications)));
    EXPECT_EQ(notes.back().alertBody, "末条");
    EXPECT_EQ(vibrations(), 1);
    t::advance(1.0);
    EXPECT_EQ(vibrations(), 2);
}

TEST(PushSender, HandsAMessageToEveryConnectedAppAndRefusesWhatItCannotUse) {
    peers::PushServer server;
    ASSERT_TRUE(server.start());
    std::string error;
    EXPECT_EQ(peers::PushServer::sendTo(server.address(), peers::PushServer::demoFireAlarm("t"), &error), 0) << error;
    EXPECT_EQ(peers::PushServer::sendTo("127.0.0.1:1", peers::PushServer::demoFault("t"), &error), -1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(peers::PushServer::sendTo(server.address(), nlohmann::json::array(), &error), -1);
    EXPECT_EQ(error, "ERR not a JSON object");
}

}  // namespace
