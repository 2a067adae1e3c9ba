// Push messages from the push peer: storing, badge, sound, vibration, the
// local notification and opening the app from it.
#include <chrono>
#include <thread>

#include "PushFixture.h"
#include "os/SystemSound.h"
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

// A server that sends faster than the app stores: oversize messages are
// refused, at most kMaxQueuedMessages wait for the run loop (what comes
// meanwhile is dropped), one vibration loop runs however many arrive, and
// only the latest local notifications are kept.
TEST_F(PushTest, AFloodWaitsInABoundedQueueAndOversizeMessagesAreRefused) {
    using os::PushClient;
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_voice");
    PushClient& client = PushClient::shared();
    const PushClient::Traffic before = client.traffic();
    auto content = [](int i) { return std::string(3000, 'y') + "#" + std::to_string(i); };

    // Nothing is pumped meanwhile: the app has no time for any of it.
    const std::string oversize(60 * 1024, 'x');
    for (int i = 0; i < 3; ++i) ASSERT_EQ(server.send(peers::PushServer::message("火警", oversize, "F", "0", "t")), 1);
    constexpr std::size_t kFlood = 1000;
    for (std::size_t i = 0; i < kFlood; ++i)
        ASSERT_EQ(server.send(peers::PushServer::message("火警", content(static_cast<int>(i)), "F", "0", "t")), 1);
    PushClient::Traffic seen;
    for (int i = 0; i < 10000; ++i) {  // the client's reader, on its own thread; generous
        seen = client.traffic();
        if (seen.received - before.received == kFlood) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(seen.received - before.received, kFlood);
    EXPECT_EQ(seen.refused - before.refused, 3u);
    EXPECT_EQ(seen.queued, PushClient::kMaxQueuedMessages);
    EXPECT_EQ(seen.dropped - before.dropped, kFlood - PushClient::kMaxQueuedMessages);
    EXPECT_EQ(seen.peakQueued, PushClient::kMaxQueuedMessages);
    EXPECT_LE(seen.peakQueuedBytes, PushClient::kMaxQueuedMessages * PushClient::kMaxMessageBytes);
    EXPECT_TRUE(client.isConnected());

    // The app handles the messages that waited: the first ones, in order.
    ASSERT_TRUE(t::pumpUntil([&] { return client.traffic().queued == 0; }));
    EXPECT_EQ(client.traffic().queuedBytes, 0u);
    EXPECT_EQ(badge(), static_cast<int>(PushClient::kMaxQueuedMessages));
    const auto& notes = ui::Application::shared().localNotifications();
    ASSERT_EQ(notes.size(), ui::Application::kMaxLocalNotifications);
    EXPECT_EQ(notes.front().alertBody,
              content(static_cast<int>(PushClient::kMaxQueuedMessages - ui::Application::kMaxLocalNotifications)));
    EXPECT_EQ(notes.back().alertBody, content(static_cast<int>(PushClient::kMaxQueuedMessages) - 1));
    EXPECT_EQ(vibrations(), 1);
    t::advance(1.0);
    EXPECT_EQ(vibrations(), 2);

    // Caught up: the next message is taken again.
    deliverKind("1");
    EXPECT_EQ(badge(), static_cast<int>(PushClient::kMaxQueuedMessages) + 1);
    EXPECT_EQ(client.traffic().dropped, seen.dropped);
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
