// The alarm sounds and the vibration.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Common/CCPlayer.h"
#include "os/AudioPlayer.h"
#include "os/Bundle.h"
#include "os/SdlAudioDevice.h"
#include "os/SoundEvents.h"
#include "os/SystemSound.h"
#include "testsupport/TestHome.h"
#include "ui/testing/Driver.h"

namespace {

using Kind = os::SoundEvent::Kind;

class PlayerTest : public testsupport::HomeTest {
protected:
    PlayerTest() {
        player.stop();
        os::SoundEvents::clear();
    }
    ~PlayerTest() override { player.stop(); }
    CCPlayer& player = CCPlayer::sharedInstance();
};

TEST_F(PlayerTest, BothSoundsAreLoadedLoopingAtFullVolume) {
    ASSERT_TRUE(player.firePlayer());
    ASSERT_TRUE(player.faultPlayer());
    for (const auto& p : {player.firePlayer(), player.faultPlayer()}) {
        EXPECT_EQ(p->numberOfLoops(), -1);
        EXPECT_DOUBLE_EQ(p->volume(), 1.0);
        EXPECT_TRUE(p->isPrepared());
        EXPECT_GT(p->duration(), 0.2);
    }
    EXPECT_EQ(&CCPlayer::sharedInstance(), &player);
}

TEST_F(PlayerTest, FireTwiceStartsOnceAndLoopsUntilStopped) {
    player.play(CCPlayer::kFire);
    player.play(CCPlayer::kFire);
    EXPECT_EQ(os::SoundEvents::count(Kind::PlayerStarted, "fire_alarm.wav"), 1);
    ui::testing::advance(10 * player.firePlayer()->duration());
    EXPECT_TRUE(player.firePlayer()->isPlaying());
    player.stop();
    EXPECT_FALSE(player.firePlayer()->isPlaying());
    EXPECT_EQ(os::SoundEvents::count(Kind::PlayerStopped, "fire_alarm.wav"), 1);
}

TEST_F(PlayerTest, FireAndFaultPlayTogetherAndOneStopEndsBoth) {
    player.play(CCPlayer::kFire);
    player.play(CCPlayer::kFault);
    EXPECT_TRUE(player.firePlayer()->isPlaying());
    EXPECT_TRUE(player.faultPlayer()->isPlaying());
    player.stop();
    EXPECT_FALSE(player.firePlayer()->isPlaying());
    EXPECT_FALSE(player.faultPlayer()->isPlaying());
    auto events = os::SoundEvents::all();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].name, "fault_alarm.wav");  // fault first, then fire
    EXPECT_EQ(events[3].name, "fire_alarm.wav");
    // A stop with nothing playing records nothing.
    player.stop();
    EXPECT_EQ(os::SoundEvents::all().size(), 4u);
}

TEST_F(PlayerTest, OtherTypesPlayTheMessageSoundOnceAndLeaveTheLoopsAlone) {
    player.play(CCPlayer::kFault);
    for (int type : {0, 3, 5, -1}) player.play(type);
    EXPECT_EQ(os::SoundEvents::countSystemSound(CCPlayer::kMessageSound), 4);
    EXPECT_TRUE(player.faultPlayer()->isPlaying());
    EXPECT_FALSE(player.firePlayer()->isPlaying());
    player.vibrate();
    EXPECT_EQ(os::SoundEvents::countSystemSound(os::SystemSound::kVibrate), 1);
}

TEST_F(PlayerTest, AStoppedSoundContinuesWhereItStopped) {
    auto fire = player.firePlayer();
    // The shared player is where an earlier play in this process left it.
    const double from = fire->currentTime();
    // How far the looping sound went from one position to another.
    auto played = [&](double a, double b) { return std::fmod(b - a + fire->duration(), fire->duration()); };
    player.play(CCPlayer::kFire);
    ui::testing::advance(0.3);
    player.stop();
    double at = fire->currentTime();
    EXPECT_NEAR(played(from, at), 0.3, 0.06);
    ui::testing::advance(5);
    EXPECT_NEAR(fire->currentTime(), at, 1e-9);
    player.play(CCPlayer::kFire);
    ui::testing::advance(0.2);
    EXPECT_NEAR(played(at, fire->currentTime()), 0.2, 0.06);
}

TEST(AudioPlayerFiles, MissingOrForeignFilesGiveNoPlayer) {
    EXPECT_FALSE(os::AudioPlayer::create("/nonexistent/sound.wav"));
    auto plist = os::Bundle::main().pathForResource("InterfaceURL", "plist");
    ASSERT_TRUE(plist);
    EXPECT_FALSE(os::AudioPlayer::create(*plist));
}

}  // namespace

namespace {

TEST(AudioPlayerDevice, AnAudiblePlayerFeedsTheSoundDeviceAndKeepsItsEvents) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    os::AudioPlayer::setAudible(true);
    auto path = os::Bundle::main().pathForResource("sounds/fault_alarm", "wav");
    ASSERT_TRUE(path);
    auto player = os::AudioPlayer::create(*path);
    ASSERT_TRUE(player);
    player->setNumberOfLoops(-1);
    os::SoundEvents::clear();
    EXPECT_TRUE(player->play());
    ui::testing::pumpUntil([] { return false; }, 0.2);  // the device thread runs meanwhile
    player->stop();
    player->play();
    player->stop();
    os::AudioPlayer::settleDevices();
    EXPECT_EQ(os::SoundEvents::count(os::SoundEvent::Kind::PlayerStarted), 2);
    EXPECT_EQ(os::SoundEvents::count(os::SoundEvent::Kind::PlayerStopped), 2);
    player.reset();
    os::AudioPlayer::setAudible(false);
}

// With a sound device (SDL's dummy driver, whose close plays out two
// buffers first), stopping the alarm sound hands the device's close to
// another thread: the stop returns while that close is held and the device
// still open; the device goes once the close is let go, and the sound starts
// again on a new one.
TEST(AudioPlayerDevice, StoppingTheAlarmSoundNeverWaitsForTheDeviceToClose) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    os::AudioPlayer::setAudible(true);
    CCPlayer& player = CCPlayer::sharedInstance();
    ASSERT_TRUE(player.firePlayer());
    player.stop();
    os::AudioPlayer::settleDevices();
    const int before = os::SdlAudioDevice::holds();
    player.play(CCPlayer::kFire);
    os::AudioPlayer::settleDevices();
    ASSERT_EQ(os::SdlAudioDevice::holds(), before + 1);  // open and playing

    const auto caller = std::this_thread::get_id();
    std::mutex mu;
    std::condition_variable cv;
    bool closing = false, letGo = false;
    std::thread::id closer;
    os::AudioPlayer::setDeviceCloseHook([&] {
        std::unique_lock lock(mu);
        closer = std::this_thread::get_id();
        closing = true;
        cv.notify_all();
        if (closer == caller) return;  // held here, the caller would never get back
        cv.wait(lock, [&] { return letGo; });
    });
    player.stop();
    EXPECT_FALSE(player.firePlayer()->isPlaying());
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return closing; }));
        EXPECT_NE(closer, caller);
        EXPECT_EQ(os::SdlAudioDevice::holds(), before + 1);  // the stop came back before the close
        letGo = true;
    }
    cv.notify_all();
    os::AudioPlayer::settleDevices();
    os::AudioPlayer::setDeviceCloseHook(nullptr);
    EXPECT_EQ(os::SdlAudioDevice::holds(), before);

    player.play(CCPlayer::kFire);
    os::AudioPlayer::settleDevices();
    EXPECT_EQ(os::SdlAudioDevice::holds(), before + 1);
    player.stop();
    os::AudioPlayer::settleDevices();
    EXPECT_EQ(os::SdlAudioDevice::holds(), before);
    os::AudioPlayer::setAudible(false);
}

// Without a sound device (SDL's file driver with nowhere to write: its
// output will not open) the app says so once, whatever it plays after, and
// the sounds go on silent: each play and stop is still kept.
TEST(AudioPlayerDevice, WithoutASoundDeviceTheAppSaysSoOnceAndStaysSilent) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/nonexistent/sound.raw", 1);
    os::AudioPlayer::setAudible(true);
    auto path = os::Bundle::main().pathForResource("sounds/fault_alarm", "wav");
    ASSERT_TRUE(path);
    auto player = os::AudioPlayer::create(*path);
    ASSERT_TRUE(player);
    os::SoundEvents::clear();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(player->play());
        os::AudioPlayer::settleDevices();
        player->stop();
    }
    os::AudioPlayer::settleDevices();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "audio: no sound device";
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
    EXPECT_FALSE(os::AudioPlayer::isAudible());
    EXPECT_EQ(os::SdlAudioDevice::holds(), 0);
    EXPECT_EQ(os::SoundEvents::count(os::SoundEvent::Kind::PlayerStarted), 3);
    ::unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
