// Alarms in a burst, in the window: the window takes the burst in turns, the
// newest alarm's banner is there after each turn that brought one (those
// before it collapsed into it), and a tap on it stops the looping sound,
// with the inbox on screen or another screen on top, also when the finger
// was down as newer alarms came; the bar's 返回 stays in reach meanwhile.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Common/CCPlayer.h"
#include "PushFixture.h"
#include "os/Json.h"
#include "os/RunLoop.h"
#include "os/SoundEvents.h"
#include "shell/PushViewController.h"
#include "shell/SettingController.h"
#include "testsupport/Paths.h"
#include "ui/NotificationBanner.h"

namespace {

namespace t = ui::testing;
using Kind = os::SoundEvent::Kind;

class AlarmBannerTest : public pushtest::PushTest {
protected:
    ~AlarmBannerTest() override {
        // Cut short: the client lets go of the connection, which ends the write.
        if (!sending.joinable()) return;
        if (!sent) os::PushClient::shared().disconnect();
        sending.join();
    }

    // n alarms of a kind, "<text>0" … "<text>n-1", written by the push peer
    // in one go on a thread of its own (the write waits while the app reads
    // no more).
    void sendBurst(int n, const std::string& whereflag, const std::string& text) {
        std::string block;
        for (int i = 0; i < n; ++i)
            block += os::Json::dump(peers::PushServer::message("报警", text + std::to_string(i), "B" + std::to_string(i),
                                                               whereflag, "2024-05-01 08:00:00")) +
                     "\n";
        sending = std::thread([this, block = std::move(block)] {
            server.sendBlock(block);
            sent = true;
        });
    }
    void burstSent() {
        sending.join();
        EXPECT_TRUE(sent);
    }

    PushViewController* openInbox() {
        nav().pushViewController(std::make_shared<PushViewController>(), true);
        t::advance(0.8);
        return dynamic_cast<PushViewController*>(nav().topViewController());
    }
    static std::string banner(const std::string& text, int more) {
        std::string shown = std::string(ui::Application::kNotificationTitle) + "\n" + text;
        return more ? shown + "\n" + ui::NotificationBanner::moreText(more) : shown;
    }
    static bool playing() {
        return CCPlayer::sharedInstance().firePlayer()->isPlaying() ||
               CCPlayer::sharedInstance().faultPlayer()->isPlaying();
    }
    static int stops(const std::vector<os::SoundEvent>& events, std::size_t from) {
        int n = 0;
        for (std::size_t i = from; i < events.size(); ++i) n += events[i].kind == Kind::PlayerStopped;
        return n;
    }

    // One more alarm through the peer, taken and announced in turns.
    void oneMore(const std::string& whereflag, const std::string& text) {
        const int before = handled;
        ASSERT_EQ(server.send(peers::PushServer::message("报警", text, "M" + std::to_string(before), whereflag,
                                                         "2024-05-01 08:03:00")),
                  1);
        ASSERT_TRUE(t::turnUntil([&] { return handled > before && settled(); }));
    }
    ui::Window& window() { return *app_->window(); }
    ui::Point bannerCentre() {
        window().layoutIfNeeded();
        auto* b = ui::NotificationBanner::shownIn(window());
        return b ? b->center() : ui::Point{-1, -1};
    }

    std::thread sending;
    std::atomic<bool> sent{false};
};

// With the inbox on screen: the sound of an alarm that comes plays on (the
// inbox stopped only what played when it came up), and the newest alarm's
// banner is there after every turn, standing for those before it. A tap on
// it in the middle of the burst stops the sound then and there; alarms that
// come after it sound again; a tap on the banner of an alarm right after the
// burst stops the sound for good.
TEST_F(AlarmBannerTest, WithTheInboxOnScreenTheNewestAlarmsBannerIsThereAtOnceAndItsTapStopsTheSound) {
    AppDelegate& app = launchConnected();
    PushViewController* inbox = openInbox();
    ASSERT_NE(inbox, nullptr);
    ASSERT_FALSE(playing());
    constexpr int kBurst = 300;
    sendBurst(kBurst, "1", "探测器");

    t::TurnByTurn byTurns;
    int turns = 0, tappedAt = -1, seenAfterTap = 0;
    std::size_t eventsAtTap = 0;
    while (!handledAll(kBurst)) {
        const int before = announced();
        ASSERT_TRUE(t::turnUntil([&] { return announced() > before; }, 120)) << handled;
        ++turns;
        const int shown = announced();
        if (tappedAt < 0) {
            ASSERT_EQ(t::bannerText(), banner("探测器" + std::to_string(shown - 1), shown - 1)) << shown;
            EXPECT_TRUE(CCPlayer::sharedInstance().faultPlayer()->isPlaying());
        } else {
            seenAfterTap = shown - tappedAt;
            ASSERT_EQ(t::bannerText(), banner("探测器" + std::to_string(shown - 1), seenAfterTap - 1)) << shown;
        }
        if (tappedAt < 0 && shown >= kBurst / 3 && shown < kBurst) {
            // The tap is read between two turns, whatever waits.
            tappedAt = shown;
            eventsAtTap = os::SoundEvents::all().size();
            ASSERT_TRUE(t::tapBanner());  // the touch, then one turn
            EXPECT_GE(stops(os::SoundEvents::all(), eventsAtTap), 1);
            EXPECT_EQ(nav().topViewController(), inbox);
            EXPECT_EQ(nav().viewControllers().size(), 2u);
        }
    }
    burstSent();
    // The hand-over holds at most kMaxQueuedMessages: the burst took turns.
    EXPECT_GE(turns, kBurst / static_cast<int>(os::PushClient::kMaxQueuedMessages));
    ASSERT_GT(tappedAt, 0);
    EXPECT_EQ(badge(), kBurst);
    EXPECT_TRUE(CCPlayer::sharedInstance().faultPlayer()->isPlaying());  // those after the tap sound again
    EXPECT_EQ(t::findAllByClass<ui::NotificationBanner>().size(), 1u);

    // An alarm right after the burst: its banner at once, standing for the
    // ones since the tap; a tap stops every sound, the inbox stays as it is.
    deliver(peers::PushServer::message("火警", "一号楼三层报警", "HJ1", "0", "2024-05-01 08:01:00"));
    EXPECT_EQ(t::bannerText(), banner("一号楼三层报警", kBurst - tappedAt));
    EXPECT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    t::writeShot(*app.window(), "core_push_banner_after_burst", 2.0, testsupport::shotsDir());
    const std::size_t before = os::SoundEvents::all().size();
    ASSERT_TRUE(t::tapBanner());
    EXPECT_FALSE(playing());
    EXPECT_EQ(stops(os::SoundEvents::all(), before), 2);  // the fault sound and the fire sound
    EXPECT_TRUE(t::bannerText().empty());
    EXPECT_EQ(nav().topViewController(), inbox);
    EXPECT_EQ(nav().viewControllers().size(), 2u);
    EXPECT_TRUE(app.isMsgConsumed());
    t::advance(30);
    EXPECT_FALSE(playing());
}

// Another screen over the inbox: the inbox is not on screen, the alarm
// sounds; a tap on the newest alarm's banner after a burst brings a new
// inbox up, takes every notification away and stops the sound.
TEST_F(AlarmBannerTest, WithAnotherScreenOnTopTheNewestAlarmsBannerOpensTheInboxAndStopsTheSound) {
    launchConnected();
    ASSERT_NE(openInbox(), nullptr);
    nav().pushViewController(std::make_shared<SettingController>(), true);
    t::advance(0.8);
    ASSERT_EQ(nav().viewControllers().size(), 3u);
    constexpr int kBurst = 150;
    sendBurst(kBurst, "0", "烟感");
    ASSERT_TRUE(t::pumpUntil([&] { return handledAll(kBurst); }, 120));
    burstSent();
    EXPECT_EQ(t::bannerText(), banner("烟感" + std::to_string(kBurst - 1), kBurst - 1));
    deliver(peers::PushServer::message("故障", "二号楼烟感故障", "GZ2", "1", "2024-05-01 08:02:00"));
    EXPECT_EQ(t::bannerText(), banner("二号楼烟感故障", kBurst));
    EXPECT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    EXPECT_TRUE(CCPlayer::sharedInstance().faultPlayer()->isPlaying());

    ASSERT_TRUE(t::tapBanner());
    t::advance(0.8);
    EXPECT_FALSE(playing());
    ASSERT_EQ(nav().viewControllers().size(), 4u);
    EXPECT_NE(dynamic_cast<PushViewController*>(nav().topViewController()), nullptr);
    EXPECT_TRUE(ui::Application::shared().localNotifications().empty());
    EXPECT_TRUE(t::bannerText().empty());
    t::advance(30);
    EXPECT_FALSE(playing());
}

// A burst of 2,000 with the inbox closed, taken turn by turn with the clock
// moving 100 ms a turn: a 100 ms timer ticks in every turn, and after every
// turn the newest alarm's banner shows. Every alarm is stored and counted.
TEST_F(AlarmBannerTest, DuringABurstEveryTurnGivesADueTimerItsTickAndShowsTheNewestBanner) {
    launchConnected();
    os::UserDefaults::standard().setBool(false, "push_voice");
    auto& loop = os::RunLoop::main();
    int ticks = 0;
    const auto timer = loop.every(0.1, [&] { ++ticks; });
    constexpr int kBurst = 2000;
    sendBurst(kBurst, "0", "探测器");
    int turns = 0;
    while (!handledAll(kBurst)) {
        if (!loop.runTurn(0.1)) loop.waitForWork(1.0);
        ++turns;
        ASSERT_EQ(ticks, turns);
        const int shown = announced();
        if (shown > 0) ASSERT_EQ(t::bannerText(), banner("探测器" + std::to_string(shown - 1), shown - 1)) << shown;
        ASSERT_LT(turns, 1000000);
    }
    loop.cancel(timer);
    burstSent();
    EXPECT_GE(turns, kBurst / static_cast<int>(os::PushClient::kMaxQueuedMessages));
    EXPECT_EQ(badge(), kBurst);
    EXPECT_EQ(PushOffline().selectAllUnRead(), kBurst);
}

// A finger down on the banner while the next alarm comes: the newer banner
// takes the place under the finger, and the lift taps it. The inbox comes up
// and every sound stops, after one alarm as after a burst taken in turns
// while the finger stayed down.
TEST_F(AlarmBannerTest, AFingerHeldOnTheBannerWhileNewerAlarmsComeOpensTheInboxWhenItLifts) {
    launchConnected();
    deliver(peers::PushServer::message("火警", "一号楼三层报警", "HJ1", "0", "2024-05-01 08:01:00"));
    ASSERT_TRUE(playing());
    const ui::Point at = bannerCentre();
    auto* touched = ui::NotificationBanner::shownIn(window());
    window().touchBegan(at);
    oneMore("1", "二号楼烟感故障");
    EXPECT_NE(ui::NotificationBanner::shownIn(window()), touched);
    EXPECT_EQ(t::bannerText(), banner("二号楼烟感故障", 1));
    window().touchEnded(at);
    t::advance(0.8);
    EXPECT_NE(dynamic_cast<PushViewController*>(nav().topViewController()), nullptr);
    EXPECT_EQ(nav().viewControllers().size(), 2u);
    EXPECT_FALSE(playing());
    EXPECT_TRUE(t::bannerText().empty());

    // Another screen over the inbox, the finger down through a burst.
    nav().pushViewController(std::make_shared<SettingController>(), true);
    t::advance(0.8);
    oneMore("0", "三号楼报警");
    ASSERT_TRUE(playing());
    const ui::Point down = bannerCentre();
    window().touchBegan(down);
    constexpr int kBurst = 40;
    sendBurst(kBurst, "0", "烟感");
    ASSERT_TRUE(t::turnUntil([&] { return handledAll(kBurst + 3); }, 120));
    burstSent();
    EXPECT_EQ(t::bannerText(), banner("烟感" + std::to_string(kBurst - 1), kBurst));
    window().touchEnded(down);
    t::advance(0.8);
    ASSERT_EQ(nav().viewControllers().size(), 4u);
    EXPECT_NE(dynamic_cast<PushViewController*>(nav().topViewController()), nullptr);
    EXPECT_FALSE(playing());
    EXPECT_TRUE(ui::Application::shared().localNotifications().empty());
}

// Alarms at one a second with the inbox open over the settings: each
// banner lies below the navigation bar, so a tap at 返回's place reaches 返回
// and the inbox goes, the newest banner still there, unopened.
TEST_F(AlarmBannerTest, WhileAlarmsKeepComingATapOnTheBarsBackButtonLeavesTheInbox) {
    launchConnected();
    nav().pushViewController(std::make_shared<SettingController>(), true);
    t::advance(0.8);
    PushViewController* inbox = openInbox();
    ASSERT_NE(inbox, nullptr);
    ui::Button* back = inbox->backButton();
    ASSERT_TRUE(back && t::isOnScreen(back));
    const ui::Rect backRect = back->convertRectToView(back->bounds(), nullptr);
    const ui::Point backAt{backRect.midX(), backRect.midY()};
    for (int i = 0; i < 5; ++i) {
        deliverKind("0", "火警", "探测器" + std::to_string(i));
        t::advance(1.0);
        auto* shown = ui::NotificationBanner::shownIn(window());
        ASSERT_NE(shown, nullptr) << i;
        EXPECT_FALSE(shown->frame().intersects(nav().navigationBar().frame())) << i;
    }
    ASSERT_FALSE(t::bannerText().empty());
    ui::View* hit = window().hitTest(backAt, nullptr);
    ASSERT_TRUE(hit && hit->isDescendantOfView(back));
    t::writeShot(window(), "core_push_banner_below_bar", 2.0, testsupport::shotsDir());
    ASSERT_TRUE(t::tapAt(backAt));
    t::advance(0.8);
    EXPECT_NE(dynamic_cast<SettingController*>(nav().topViewController()), nullptr);
    EXPECT_EQ(nav().viewControllers().size(), 2u);
    EXPECT_EQ(t::bannerText(), banner("探测器4", 4));
}

// An alarm comes as the person reaches for 设置's 声音提醒: the banner that
// came where none stood lets the tap 0.8 s later through to the switch
// under it; once it has stood its guard, a tap on it opens the inbox.
TEST_F(AlarmBannerTest, ATapMeantForTheScreenUnderANewBannerReachesThatScreen) {
    ui::NotificationBanner::setTouchGuardSeconds(-1);
    launchConnected();
    nav().pushViewController(std::make_shared<SettingController>(), true);
    t::advance(0.8);
    auto* settings = dynamic_cast<SettingController*>(nav().topViewController());
    ASSERT_NE(settings, nullptr);
    ui::Button* voice = settings->switchVoice();
    const ui::Rect voiceRect = voice->convertRectToView(voice->bounds(), nullptr);
    const ui::Point voiceAt{voiceRect.midX(), voiceRect.midY()};
    ASSERT_TRUE(voice->isSelected());

    deliverKind("0", "火警", "一号楼三层报警");
    t::advance(0.8);
    auto* shown = ui::NotificationBanner::shownIn(window());
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->frame().contains(voiceAt));  // the banner lies over the switch
    ASSERT_TRUE(t::tapAt(voiceAt));
    t::advance(0.3);
    EXPECT_FALSE(voice->isSelected());  // the switch took the tap
    EXPECT_EQ(nav().topViewController(), settings);
    EXPECT_FALSE(CCPlayer::sharedInstance().firePlayer()->isPlaying());  // sound off: the alarm's sound stops

    // A newer alarm takes the banner's place: it takes touches as that one does.
    deliverKind("1", "故障", "二号楼故障");
    ASSERT_TRUE(t::tapBanner());
    t::advance(0.8);
    EXPECT_NE(dynamic_cast<PushViewController*>(nav().topViewController()), nullptr);
}

}  // namespace
