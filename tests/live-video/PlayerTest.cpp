// The player against the camera behind the relay: the live picture, the
// failing steps, listen and talk, channel changes and leaving.
#include "live-video/PlayerFixture.h"
#include "bas/mem.h"
#include "codec/codec_entry.h"
#include "peers/DemoCameras.h"
#include "peers/MediaClips.h"
#include "os/SdlAudioDevice.h"
#include "platform/DiskSoundCard.h"
#include "testsupport/Paths.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

// Under LeakSanitizer (for the whole program): fontconfig, pango, glib and
// cairo keep their caches for the life of the process, and SDL (with X11 and
// D-Bus under it) its video and sound state; not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\n"
           "leak:libdbus\nleak:libSDL2\nleak:libX11\n";
}

// The sanitizers' allocators keep their own books: what the process keeps
// of freed memory is read in plain builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLAYER_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLAYER_TEST_SANITIZED 1
#endif
#endif
#ifndef PLAYER_TEST_SANITIZED
#define PLAYER_TEST_SANITIZED 0
#endif

namespace livevideotest {
namespace {

// Spread of the grey levels in the middle of the picture: a test pattern
// has many, a black or flat view none.
int spread(const ui::Image& img) {
    int lo = 255, hi = 0;
    for (int y = img.pixelHeight() / 4; y < img.pixelHeight() * 3 / 4; y += 7)
        for (int x = img.pixelWidth() / 4; x < img.pixelWidth() * 3 / 4; x += 7) {
            int v = static_cast<int>(std::lround(img.pixel(x, y).green() * 255));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    return hi - lo;
}

// Resident memory the allocator keeps of what was freed: what a trim gives
// back, read just before and after it (so the process's other threads hardly
// move it). Plain builds: the sanitizers' allocators keep their own books.
long allocatorKeptKb() {
    auto residentKb = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    };
    const long before = residentKb();
    malloc_trim(0);
    return before - residentKb();
}

// What the allocator keeps of freed memory in its arenas, in use by nobody
// (resident or not). The library's large blocks, which come from its own
// slots, never count here. Plain builds only.
long allocatorFreeKb() { return static_cast<long>(mallinfo2().fordblks / 1024); }

// Mean grey level of the middle of the picture (0-255).
double brightness(const ui::Image& img) {
    double sum = 0;
    int n = 0;
    for (int y = img.pixelHeight() / 4; y < img.pixelHeight() * 3 / 4; y += 5)
        for (int x = img.pixelWidth() / 4; x < img.pixelWidth() * 3 / 4; x += 5, ++n)
            sum += img.pixel(x, y).green() * 255;
    return n ? sum / n : 0;
}

TEST_F(PlayerTest, ConnectShowsTheLivePictureAndEnablesTheButtons) {
    startPeers();
    open();
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控");
    EXPECT_FALSE(button(ZQPlayerView::kTalkTag)->isEnabled());
    ASSERT_TRUE(connected());
    for (int tag : {101, 102, 103}) EXPECT_TRUE(button(tag)->isEnabled()) << tag;
    ASSERT_TRUE(waitFor([&] { return presents() >= 5; }));
    auto picture = screen->paintView()->eaglLayer().presentedContents();
    ASSERT_TRUE(picture);
    EXPECT_GT(spread(*picture), 40) << "the view shows no test pattern";
    EXPECT_EQ(camera.receivedWith(0x101).size(), 1u);
    EXPECT_EQ(relay.connectionsAccepted(), 1u);
    t::writeShot(*t::keyWindow(), "live_player", 2.0, testsupport::shotsDir());
}

TEST_F(PlayerTest, StreamCodeOtherThanOneOpensTheSubStream) {
    startPeers();
    open("0");
    ASSERT_TRUE(connected());
    auto opens = camera.receivedWith(0x101);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_NE(opens[0].body.find("<StreamType>2</StreamType>"), std::string::npos) << opens[0].body;
}

TEST_F(PlayerTest, FailingStepsShowTheirTexts) {
    struct Case {
        const char* what;
        std::function<void(CameraSim::DeviceConfig&)> configure;
        bool refuseLogin;
        const char* toast;
    };
    const Case cases[] = {
        {"relay refuses the login", [](CameraSim::DeviceConfig&) {}, true, "登录远程平台失败"},
        {"camera refuses the video start", [](CameraSim::DeviceConfig& c) { c.video_param = 1; }, false, "播放视频失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto config = quick();
        c.configure(config);
        camera.stop();
        relay.stop();
        startPeers(config);
        if (c.refuseLogin) relay.setDefault(RelaySim::refuse());
        open();
        ASSERT_TRUE(waitFor([&] { return t::toastText() == c.toast; })) << t::toastText();
        EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控");
        EXPECT_FALSE(button(ZQPlayerView::kHearTag)->isEnabled());
        EXPECT_EQ(t::findByText("正在连接..."), nullptr);
        leave();
        clearToast();
    }
}

TEST_F(PlayerTest, WithoutDeviceInformationTalkFails) {
    startPeers();
    camera.handle(0x502, [](const CameraSim::Message&) {
        return std::vector<CameraSim::Reply>{{0x80000502u, 1u, ""}};
    });
    open();
    ASSERT_TRUE(connected());
    t::tap(button(ZQPlayerView::kTalkTag));
    ASSERT_TRUE(waitFor([&] { return t::toastText() == "开启对讲失败"; })) << t::toastText();
    EXPECT_TRUE(camera.receivedWith(0x301).empty());
}

TEST_F(PlayerTest, ListenPlaysTheCameraToneAndTalkSendsTheMicrophone) {
    startPeers();
    open();
    ASSERT_TRUE(connected());
    t::tap(button(ZQPlayerView::kHearTag));
    EXPECT_EQ(button(ZQPlayerView::kHearTag)->currentTitle(), "停止");
    // As many frames as are played: a queue that runs dry plays silence,
    // which lowers the pitch heard.
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && link->audioPlayer() && link->audioPlayer()->audioData().count() >= 30; }));
    audio->playOutput(30);
    const double hz = pitch(audio->played());
    EXPECT_NEAR(hz, 440.0, 30.0);

    // Exclusion: talk is refused while listening, titles unchanged.
    t::tap(button(ZQPlayerView::kTalkTag));
    EXPECT_EQ(t::toastText(), "请先关闭听");
    EXPECT_EQ(button(ZQPlayerView::kTalkTag)->currentTitle(), "说");
    t::tap(button(ZQPlayerView::kHearTag));
    EXPECT_EQ(button(ZQPlayerView::kHearTag)->currentTitle(), "听");
    ASSERT_TRUE(waitFor([&] { return !camera.receivedWith(0x203).empty(); }));
    clearToast();

    t::tap(button(ZQPlayerView::kTalkTag));
    EXPECT_EQ(button(ZQPlayerView::kTalkTag)->currentTitle(), "停止");
    t::tap(button(ZQPlayerView::kHearTag));
    EXPECT_EQ(t::toastText(), "请先关闭说");
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && !camera.receivedWith(0x301).empty(); }));
    auto tone = peers::MediaClips::tone(8000, 8000, 440.0, 6000.0);
    std::vector<std::uint8_t> pcm(tone.size() * 2);
    std::memcpy(pcm.data(), tone.data(), pcm.size());
    audio->hear(pcm);
    audio->fillInput(50);
    ASSERT_TRUE(camera.waitReceivedCode(0x302, 50));
    // The 0x302 frames carry Speex of the tone: decode them back.
    codec_audio_t* codec = nullptr;
    ASSERT_EQ(audio_codec_open(2, &codec), 0);
    std::vector<std::uint8_t> decoded;
    for (const auto& m : camera.receivedWith(0x302)) {
        // The decoder takes a device frame: its 16-byte frame header, then
        // the Speex bytes. Version 2 sends the header; version 1 the bytes alone.
        std::string frame = camera.version() == 2 ? m.body : std::string(16, '\0') + m.body;
        if (frame.size() <= 16) continue;
        std::uint8_t out[320];
        int count = sizeof out;
        if (audio_codec_decode(codec, out, &count, reinterpret_cast<const std::uint8_t*>(frame.data()),
                               static_cast<int>(frame.size()), 8000) == 0)
            decoded.insert(decoded.end(), out, out + count);
    }
    audio_codec_close(codec);
    // The encoder's preprocessor (noise suppression, gain) reshapes a pure
    // tone, so the check is for loud sound where the microphone heard it.
    EXPECT_GE(decoded.size(), 320u * 40);
    int peak = 0;
    for (std::size_t i = 0; i + 1 < decoded.size(); i += 2)
        peak = std::max(peak, std::abs(int(std::int16_t(decoded[i] | decoded[i + 1] << 8))));
    EXPECT_GT(peak, 3000);
}

// 停止 and 听 tapped in quick pairs, each on the heels of the last, against a
// camera that starts a stream for every open: one stream on the camera while
// listening, none once stopped, and every listen on the one connection.
TEST_F(PlayerTest, QuickStopAndListenTapsKeepOneAudioStreamOnTheCamera) {
    startPeers();
    open();
    ASSERT_TRUE(connected());
    t::tap(button(ZQPlayerView::kHearTag));
    for (int pair = 0; pair < 20; ++pair) {
        t::tap(button(ZQPlayerView::kHearTag));
        t::tap(button(ZQPlayerView::kHearTag));
    }
    EXPECT_EQ(button(ZQPlayerView::kHearTag)->currentTitle(), "停止");
    // Once the player is idle its last open was answered, so the camera has
    // read every stop before it.
    ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
    EXPECT_EQ(camera.activeStreams(4), 1u);
    EXPECT_EQ(camera.receivedWith(0x201).size(), 21u);
    t::tap(button(ZQPlayerView::kHearTag));
    EXPECT_EQ(button(ZQPlayerView::kHearTag)->currentTitle(), "听");
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.receivedWith(0x203).size() >= 21; }));
    EXPECT_TRUE(waitFor([&] { return camera.activeStreams(4) == 0; }));
    EXPECT_EQ(camera.receivedWith(0x203).size(), 21u);
    EXPECT_EQ(relay.connectionsAccepted(), 1u);
}

TEST_F(PlayerTest, ListenWhoseSoundCardCannotOpenItsOutputSaysThereIsNoSound) {
    // The sound card is chosen (as in the window), but its output will not
    // open (SDL's file driver writing into a folder that is not there).
    testsupport::DiskSoundCard card(testsupport::DiskSoundCard::kMissing, testsupport::DiskSoundCard::kMissing);
    if (!os::SdlAudioDevice::shared()) GTEST_SKIP() << "no SDL audio here";
    startPeers();
    open();
    ASSERT_TRUE(connected());
    t::tap(button(ZQPlayerView::kHearTag));
    ASSERT_TRUE(waitFor([&] { return t::toastText() == PlayerConnection::kNoSoundDevice; })) << t::toastText();
    // Listening goes on without sound: the camera's sound is taken and played to nowhere.
    EXPECT_EQ(button(ZQPlayerView::kHearTag)->currentTitle(), "停止");
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    ASSERT_TRUE(link->audioPlayer());
    EXPECT_FALSE(link->audioPlayer()->audible());
    EXPECT_FALSE(camera.receivedWith(0x201).empty());
}

TEST_F(PlayerTest, TalkWithoutAMicrophoneSaysSoAndClosesItsStream) {
    // The sound card is chosen (as in the window); its output opens, but
    // there is no microphone to open.
    const std::string speaker = "/tmp/zq-talk-" + std::to_string(getpid()) + ".raw";
    testsupport::DiskSoundCard card(speaker, testsupport::DiskSoundCard::kMissing);
    if (!os::SdlAudioDevice::shared()) GTEST_SKIP() << "no SDL audio here";
    startPeers();
    open();
    ASSERT_TRUE(connected());
    t::tap(button(ZQPlayerView::kTalkTag));
    ASSERT_TRUE(waitFor([&] { return t::toastText() == PlayerConnection::kNoMicrophone; })) << t::toastText();
    ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
    // The talk stream opened and closed again; nothing was sent on it.
    EXPECT_EQ(camera.receivedWith(0x301).size(), 1u);
    EXPECT_TRUE(camera.waitReceivedCode(0x303, 1));
    EXPECT_TRUE(camera.receivedWith(0x302).empty());
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    std::remove(speaker.c_str());
}

TEST_F(PlayerTest, AVideoAreaThatStopsDrawingIsSaidAndThePlayerStops) {
    startPeers();
    open();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return presents() >= 2; }));
    screen->paintView()->destroyFramebuffer();  // nothing left to draw into
    ASSERT_TRUE(waitFor([&] { return t::toastText() == PlayerConnection::kCannotShowVideo; })) << t::toastText();
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控");
    for (int tag : {101, 102, 103}) EXPECT_FALSE(button(tag)->isEnabled()) << tag;
    // Everything closed, the session too.
    ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
    EXPECT_FALSE(link->IsRunning());
    EXPECT_TRUE(waitFor([&] { return !camera.receivedWith(0x103).empty(); }));  // the video stopped
    EXPECT_TRUE(camera.waitClosedByClient(0));
}

// The demo camera for a minute of loop time at its own rate (25 frames a
// second, a key frame every 10) into the player's own display, which shows
// at most one picture per 70 ms: every frame is decoded and only pictures
// are skipped, so what shows is clean all along and the camera's newest.
// (When frames waited for the display, the ring filled within 12 s and
// frames were dropped one by one inside groups: the picture smeared and fell
// behind.) The camera sends a frame when the test says, and the display's
// pause is on the run loop's clock, which the test moves.
TEST_F(PlayerTest, AMinuteOfTheDemoCameraShowsItsNewestPictureCleanAllAlong) {
    peers::DemoCameras demo(1);
    ASSERT_TRUE(demo.start());
    CameraSim& cam = demo.camera(0);
    auto config = cam.deviceConfig();
    config.paced_by_test = true;
    cam.playDevice(config);
    open(demo.relayPort(), peers::DemoCameras::serial(0));
    screen->setDisplayPause(0.07);
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && cam.activeStreams() == 1; }));

    const int clip = static_cast<int>(peers::MediaClips::cif().frames.size());
    const int frames = 60 * 25;
    // The frame's way from the camera to the display thread needs no run
    // loop: waited for on the real clock (a bound, ended by the event).
    auto until = [](const std::function<bool()>& cond) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    };
    auto look = [&](int last) {
        SCOPED_TRACE("after frame " + std::to_string(last));
        auto picture = screen->paintView()->eaglLayer().presentedContents();
        if (!picture) {
            ADD_FAILURE() << "nothing shown";
            return PatternMatch{};
        }
        // Clean: nearly every point within a few levels of one pattern
        // picture (a picture decoded against a missing reference is not).
        const PatternMatch m = matchPattern(*picture, false, 6);
        EXPECT_GT(m.share, 0.985) << "a smeared picture (best match: picture " << m.frame << ")";
        // Shown at most one pause ago: one of the last two frames.
        EXPECT_LE(((last - m.frame) % clip + clip) % clip, 2) << "behind the camera: picture " << m.frame;
        return m;
    };
    for (int k = 0; k < frames; ++k) {
        ASSERT_EQ(cam.sendNextFrames(), 1u);
        ASSERT_TRUE(until([&] { return link->framesReceived() == k + 1u && link->displayIdle(); }))
            << "frame " << k << ": received " << link->framesReceived() << ", decoded " << link->framesDecoded();
        t::advance(0.04);
        if (k % 240 == 239) {
            ASSERT_TRUE(until([&] { return link->displayIdle(); }));
            look(k % clip);
        }
    }
    // Once the pause has passed, the camera's last picture shows.
    t::advance(0.1);
    ASSERT_TRUE(until([&] { return link->displayIdle(); }));
    EXPECT_EQ(look((frames - 1) % clip).frame, (frames - 1) % clip);
    EXPECT_EQ(link->framesDecoded(), static_cast<std::uint64_t>(frames));
    EXPECT_EQ(link->framesDropped(), 0u);
    // The display showed fewer pictures than the camera sent.
    EXPECT_LT(presents(), static_cast<std::uint64_t>(frames * 0.04 / 0.07 + 10));
}

TEST_F(PlayerTest, PlayersLeftAndReopenedWhileFramesArriveEachDrawTheirOwnPictures) {
    // A player's view goes away (on the main thread) while the next
    // player's display thread draws: with one renderer state per view the
    // one going frees nothing the other reads. Run under the thread and
    // address checkers, this shows any sharing.
    startPeers();
    open();
    ASSERT_TRUE(connected());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(waitFor([&] { return presents() >= 2; }));
        auto previous = screen;
        auto previousLink = link;
        nav->popViewController(false);  // its close runs on its own step thread
        open();
        ASSERT_TRUE(connected());
        ASSERT_TRUE(waitFor([&] { return previousLink->isIdle() && presents() >= 2; }));
        previous.reset();  // the old view goes here, while the new one draws
        previousLink.reset();
        const auto from = presents();
        ASSERT_TRUE(waitFor([&] { return presents() >= from + 3; }));
        auto picture = screen->paintView()->eaglLayer().presentedContents();
        ASSERT_TRUE(picture);
        EXPECT_GT(spread(*picture), 40) << "the view shows no test pattern";
    }
}

// What the player freed when it closed (the decoder's pictures, the frame
// ring, the view's GL context and pictures) goes back to the system, not
// only to the allocator, which kept it (about 13 MB after a CIF camera).
// Read as what the allocator still keeps resident once the player has gone:
// the resident memory a trim of the allocator gives back, read just before
// and after it (so the process's other threads, and when the player's own
// trim ran, hardly move it), against what the player freed.
// The allocators of the sanitizers keep their own books: plain builds only.
TEST_F(PlayerTest, LeavingGivesTheMemoryThePlayerFreedBackToTheSystem) {
    if (PLAYER_TEST_SANITIZED) GTEST_SKIP() << "the sanitizer's allocator";
    auto heapInUseKb = [] { return static_cast<long>(mallinfo2().uordblks / 1024); };
    startPeers();
    open();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return presents() >= 60; }));
    const long heapPlaying = heapInUseKb();
    leave();
    const long freed = heapPlaying - heapInUseKb();
    ASSERT_GT(freed, 4000) << "the player freed little: nothing to check";
    const long kept = allocatorKeptKb();
    std::printf("the player freed %ld KB; the allocator kept %ld KB of it resident\n", freed, kept);
    EXPECT_LT(kept, freed / 2) << "freed " << freed << " KB, the allocator still kept " << kept << " KB";
}

TEST_F(PlayerTest, ChannelChangeReplacesTheStreamWithoutASecondLogin) {
    startPeers();
    open();
    ASSERT_TRUE(connected());
    t::tap(button(ZQPlayerView::kHearTag));
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.activeStreams() == 2; }));
    ASSERT_TRUE(waitFor([&] { return presents() >= 5; }));
    const double channel1 = brightness(*screen->paintView()->eaglLayer().presentedContents());
    screen->selected(nullptr, 1);
    screen->selected(nullptr, 0);
    screen->selected(nullptr, 1);
    ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
    // Channel 2 sends a dim pattern of its own: once the frames of channel 1
    // still queued are drawn, its pictures replace channel 1's and stay.
    auto shown = [&] { return brightness(*screen->paintView()->eaglLayer().presentedContents()); };
    EXPECT_TRUE(waitFor([&] { return shown() < channel1 - 30; })) << "channel 1 " << channel1 << ", now " << shown();
    const auto drawn = presents();
    ASSERT_TRUE(waitFor([&] { return presents() >= drawn + 5; }));
    EXPECT_LT(shown(), channel1 - 30) << "channel 1 " << channel1;
    EXPECT_EQ(screen->chanel(), 2);
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    EXPECT_EQ(relay.connectionsAccepted(), 1u);
    EXPECT_EQ(camera.receivedWith(0x101).size(), 4u);
    EXPECT_TRUE(waitFor([&] { return camera.activeStreams() == 1; }));  // listen closed too
    auto opens = camera.receivedWith(0x101);
    EXPECT_NE(opens.back().body.find("<Channel>2</Channel>"), std::string::npos) << opens.back().body;
    // Choosing the current channel does nothing.
    screen->selected(nullptr, 1);
    settle();
    EXPECT_EQ(camera.receivedWith(0x101).size(), 4u);
}

// The demo's relay carries each login to the camera its serial number names
// and refuses one it does not know.
TEST_F(PlayerTest, DemoRelayCarriesEachSerialNumberToItsCamera) {
    peers::DemoCameras demo(2);
    ASSERT_TRUE(demo.start());
    struct Case {
        std::string sn;
        int camera;  // -1: refused
    };
    const Case cases[] = {{peers::DemoCameras::serial(1), 1}, {peers::DemoCameras::serial(0), 0}, {"ZQ9999", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sn);
        std::size_t before[2] = {demo.camera(0).connectionsAccepted(), demo.camera(1).connectionsAccepted()};
        open(demo.relayPort(), c.sn);
        if (c.camera < 0) {
            ASSERT_TRUE(waitFor([&] { return t::toastText() == "登录远程平台失败"; })) << t::toastText();
        } else {
            ASSERT_TRUE(connected());
            ASSERT_TRUE(waitFor([&] { return presents() >= 3; }));
        }
        for (int i : {0, 1})
            EXPECT_EQ(demo.camera(i).connectionsAccepted(), before[i] + (i == c.camera ? 1 : 0)) << "camera " << i;
        leave();
        clearToast();
    }
}

TEST_F(PlayerTest, LeavingClosesVideoThenListenThenTalkThenTheSession) {
    startPeers();
    open();
    ASSERT_TRUE(connected());
    link->startAudioPlayer();
    link->startSpeak();
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && !camera.receivedWith(0x301).empty(); }));
    leave();
    int video = firstIndexOf(0x103), listen = firstIndexOf(0x203), talk = firstIndexOf(0x303);
    // The library sends a stop without waiting for its answer, so the
    // listen and talk stops may pass each other on the wire; video goes first.
    ASSERT_GE(video, 0);
    EXPECT_LT(video, listen);
    EXPECT_LT(video, talk);
    EXPECT_TRUE(camera.waitClosedByClient(0));
    EXPECT_EQ(camera.activeStreams(), 0u);
}

TEST_F(PlayerTest, LeavingDuringAStalledLoginLeavesNothingOpen) {
    startPeers();
    std::atomic<bool> answer{false};
    auto script = RelaySim::acceptVersion(1);
    script.gate = [&] { return answer.load(); };
    relay.push(script);
    open();
    ASSERT_TRUE(relay.waitRequests(1));
    nav->popViewController(false);
    screen.reset();
    settle();
    answer = true;
    ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
    EXPECT_TRUE(camera.receivedWith(0x101).empty());
    EXPECT_EQ(camera.activeStreams(), 0u);
    EXPECT_TRUE(t::toastText().empty());
}

// Channel 1 sends 352 x 288 and channel 2 1280 x 720; the user switches
// between them every 0.8 s of the camera's frames (20 frames), 300 frames
// in all. Each switch starts the new channel's stream afresh: every frame
// is decoded into a picture of its own channel's size. (Once the decoder
// was kept as it was, the third switch within 50 frames was refused as a
// hostile size change and the frames after it were decoded against the
// other channel's picture: 53 of 300 pictures came out in the wrong size.)
TEST_F(PlayerTest, SwitchingBetweenChannelsOfTwoPictureSizesNeverGivesABrokenPicture) {
    auto config = quick();
    config.paced_by_test = true;
    config.hd720_channel = 2;
    startPeers(config);
    struct Seen {
        int channel, width, height;
    };
    std::mutex seenLock;
    std::vector<Seen> seen;
    watcher = [&](int channel, const YUV_PICTURE& p) {
        std::lock_guard<std::mutex> lock(seenLock);
        seen.push_back({channel, static_cast<int>(p.width), static_cast<int>(p.height)});
    };
    open();
    ASSERT_TRUE(connected());
    const int perSwitch = 20, frames = 300;
    for (int k = 0; k < frames; ++k) {
        if (k > 0 && k % perSwitch == 0) {
            screen->selected(nullptr, (k / perSwitch) % 2);
            ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
        }
        ASSERT_TRUE(waitFor([&] { return camera.activeStreams() == 1; }));
        ASSERT_EQ(camera.sendNextFrames(), 1u) << "frame " << k;
        ASSERT_TRUE(untilSeen([&] { return link->framesReceived() == k + 1u && link->displayIdle(); }))
            << "frame " << k << ": received " << link->framesReceived();
    }
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    // The last picture may still wait for its time to be shown.
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(seenLock);
        return seen.size() >= static_cast<std::size_t>(frames);
    }));
    std::lock_guard<std::mutex> lock(seenLock);
    int broken = 0;
    for (const Seen& p : seen) {
        const auto& clip = CameraSim::clipOf(config, p.channel);
        if (p.width != clip.width || p.height != clip.height) ++broken;
    }
    EXPECT_EQ(broken, 0) << "of " << seen.size() << " pictures";
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(frames));
    EXPECT_EQ(link->framesDropped(), 0u);
}

// A camera that sends a frame body of 16 MiB + 1 (more than the library
// reads): the link is dropped, the screen says the video failed instead of
// going on saying all is well, and the library makes the link again only
// after its reconnect delay (here short), after which the pictures and the
// status come back. (The library used to connect again at once, about 3
// times a second for as long as the camera did it, while the screen read
// as playing.)
TEST_F(PlayerTest, AFrameLongerThanTheLibraryReadsSaysTheVideoFailedUntilTheLinkIsBack) {
    auto config = quick();
    // Frames go one by one as the test sends them: nothing comes after the
    // long one until the failure has been looked at.
    config.paced_by_test = true;
    auto oversized = std::make_shared<std::atomic<int>>(0);
    // The fourth frame of the first stream only.
    config.video_body_bytes = [oversized](int, std::size_t index) -> std::size_t {
        if (index != 3 || oversized->fetch_add(1) != 0) return 0;
        return (std::size_t(16) << 20) + 1;
    };
    startPeers(config);
    timing.emplace();
    timing->reconnect_ms = 100;
    open();
    ASSERT_TRUE(connected());
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(waitFor([&] { return camera.activeStreams() == 1; })) << "frame " << k;
        ASSERT_EQ(camera.sendNextFrames(), 1u) << "frame " << k;
    }
    ASSERT_TRUE(waitFor([&] { return t::toastText() == PlayerConnection::kVideoStreamFailed; })) << t::toastText();
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控");
    EXPECT_TRUE(button(ZQPlayerView::kHearTag)->isEnabled());  // the screen stays usable
    // The link made again: its frames bring the picture and the status back.
    ASSERT_TRUE(waitFor([&] { return camera.activeStreams() == 1 && camera.receivedWith(0x101).size() == 2; }));
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控");
    // Up to the stream's next key frame and three pictures after it, and past its frame 3.
    const auto drawn = presents();
    const std::size_t before = link->framesReceived();
    for (std::size_t k = 0; k < 4 || screen->statusLabel()->text() != "监控状态：监控中" || presents() < drawn + 3; ++k) {
        ASSERT_LT(k, 200u) << screen->statusLabel()->text() << ", " << presents() - drawn << " pictures";
        ASSERT_TRUE(waitFor([&] { return camera.activeStreams() == 1; })) << "frame " << k << " of the second stream";
        ASSERT_EQ(camera.sendNextFrames(), 1u) << "frame " << k << " of the second stream";
        ASSERT_TRUE(untilSeen([&] { return link->framesReceived() == before + k + 1 && link->displayIdle(); }))
            << "frame " << k << " of the second stream: received " << link->framesReceived();
    }
    EXPECT_EQ(oversized->load(), 2) << "the camera sent its long frame once, and then frame 3 of the second stream";
    EXPECT_EQ(relay.connectionsAccepted(), 2u);
    EXPECT_EQ(camera.receivedWith(0x101).size(), 2u);
}

// A camera whose key frame is padded to 1.5 MB (which an Annex B decoder
// reads past), then 150 usual frames, while the display loop is held on a
// picture: the ring fills to 119 frames with the long one waiting in it. It
// stays whole: every picture decoded is the camera's, clean. (The ring gave
// a waiting frame's bytes back once it held 119, keeping the frame's length:
// the decoder read 1.5 MB from a 2 KB block, and the player crashed in 7 of
// 10 runs.)
TEST_F(PlayerTest, AKeyFrameOfAMegabyteAndAHalfWaitingWhileTheRingFillsDecodesWhole) {
    auto config = quick();
    config.paced_by_test = true;
    // Pictures whose key frames the decoder takes at 1.5 MB.
    config.hd720_channel = 1;
    const auto& clip = CameraSim::clipOf(config, 1);
    auto key = [&](std::size_t k) { return static_cast<bool>(clip.key[k % clip.key.size()]); };
    // The first key frame after the display loop is held is the long one.
    std::size_t padded = 3;
    while (!key(padded)) ++padded;
    ASSERT_LT(padded, 100u);
    config.video_body_bytes = [&](int, std::size_t index) -> std::size_t { return index == padded ? 1500000 : 0; };
    // Frames 0-121 are taken in order, the ring holding 119 of them while
    // the display loop is held; the rest go up to the first key frame that
    // comes once it has room again (from frame 153 on).
    const std::size_t sent = 173;
    std::vector<int> expected;
    for (int k = 0; k < 122; ++k) expected.push_back(k);
    std::size_t resume = 153;
    while (!key(resume)) ++resume;
    ASSERT_LT(resume, sent - 3);
    for (std::size_t k = resume; k < sent; ++k) expected.push_back(static_cast<int>(k));
    DisplayGate display(2);  // held on its third picture
    watcher = display.watcher();
    startPeers(config);
    open();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.activeStreams() == 1; }));
    auto send = [&](std::size_t k) {
        ASSERT_EQ(camera.sendNextFrames(), 1u);
        ASSERT_TRUE(untilSeen([&] { return link->framesReceived() == k + 1; })) << k;
    };
    for (std::size_t k = 0; k < 3; ++k) send(k);
    ASSERT_TRUE(untilSeen([&] { return link->framesDecoded() == 3; }));
    for (std::size_t k = 3; k < 153; ++k) send(k);
    EXPECT_EQ(link->framesDropped(), 31u) << "the ring held 119 frames, the 1.5 MB one among them";
    display.letGo();
    ASSERT_TRUE(untilSeen([&] { return link->framesDecoded() == 122 && link->displayIdle(); }));
    for (std::size_t k = 153; k < sent; ++k) send(k);
    ASSERT_TRUE(untilSeen([&] { return link->framesDecoded() == expected.size() && link->displayIdle(); }));
    const auto pictures = display.pictures();
    EXPECT_TRUE(cleanPictures(pictures, expected, clip));
    ASSERT_GT(pictures.size(), padded);
    EXPECT_GE(lumaLike(pictures[padded], clip, expected[padded]), 0.97) << "the long key frame";
    EXPECT_EQ(link->framesDropped(), sent - expected.size());
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
}

// A P frame longer than the decoder takes for the stream's picture, behind
// a backlog that spans a key frame the decoder has not decoded yet: the
// ring holds it to what that key frame's sets declare and drops it with the
// rest of its group, coded against it. Every picture decoded is the
// camera's, clean: those before the refused frame, then those from the next
// key frame on. (The rest of the group used to be decoded without its
// reference: 7 broken pictures, and the status said all was well. The
// decoder's own refusal of a group is checked in the decoder's tests.)
TEST_F(PlayerTest, APFrameTheDecoderRefusesBehindABacklogTakesTheRestOfItsGroupWithIt) {
    auto config = quick();
    config.paced_by_test = true;
    const auto& clip = CameraSim::clipOf(config, 1);
    auto key = [&](std::size_t k) { return static_cast<bool>(clip.key[k % clip.key.size()]); };
    auto nextKey = [&](std::size_t k) {
        while (!key(++k)) {
        }
        return k;
    };
    // A key frame the display loop has not decoded, in a group of at least
    // five frames: its third is refused, two or more come after it.
    std::size_t first = 3;
    while (!key(first) || nextKey(first) < first + 5) ++first;
    const std::size_t refused = first + 2, resume = nextKey(first);
    const std::size_t sent = resume + 4;
    ASSERT_LT(sent, 100u);
    // Longer than any packet of a 352 x 288 picture, well within the ring.
    config.video_body_bytes = [refused](int, std::size_t index) -> std::size_t {
        return index == refused ? 400000 : 0;
    };
    std::vector<int> expected;
    for (std::size_t k = 0; k < refused; ++k) expected.push_back(static_cast<int>(k));
    for (std::size_t k = resume; k < sent; ++k) expected.push_back(static_cast<int>(k));
    DisplayGate display(2);  // held on its third picture
    watcher = display.watcher();
    startPeers(config);
    open();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.activeStreams() == 1; }));
    for (std::size_t k = 0; k < sent; ++k) {
        ASSERT_EQ(camera.sendNextFrames(), 1u);
        ASSERT_TRUE(untilSeen([&] { return link->framesReceived() == k + 1; })) << k;
    }
    ASSERT_TRUE(display.holdingAt(3) || untilSeen([&] { return display.holdingAt(3); }));
    EXPECT_EQ(link->framesDropped(), resume - refused) << "the long frame and the rest of its group";
    display.letGo();
    ASSERT_TRUE(untilSeen([&] { return link->framesDecoded() == sent - (resume - refused) && link->displayIdle(); }));
    EXPECT_TRUE(cleanPictures(display.pictures(), expected, clip));
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && screen->statusLabel()->text() == "监控状态：监控中"; }))
        << screen->statusLabel()->text();
}

// A camera that sends frame bodies of 16 MiB, the most the library reads,
// for a while, the next key frame among them: no picture comes of them, and
// the screen says the video failed while none shows (it used to show
// 监控中 after "成功" all along, 28 s in one burst). In protocol 1 the
// frame header in front makes every such frame longer than the player
// takes; in protocol 2 the key frame fits the ring but not the decoder, so
// frames are taken and still nothing shows. The status comes back with the
// first picture after them, and what the refused frames took goes back: the
// library's bodies, each freed after its frame, are not kept by the
// allocator (they were, 69 MB after a burst, in the I/O threads' arenas).
// The pages the library keeps of them for more long bodies stay while the
// stream goes on (short frames or not) and go back at once when the player
// closes and logs out (they stayed, 32 MiB, when nothing more was
// allocated; the library's rest gives them back too, AllocatorTest).
class LongFramesTest : public PlayerTest {
protected:
    CameraSim camera2{2};  // the fixture's camera speaks protocol 1
    LibraryRestClock rest;  // not moved: only the close gives the pages back

    void run(int version) {
        CameraSim& camera = version == 2 ? camera2 : PlayerTest::camera;
        auto config = quick();
        config.paced_by_test = true;
        const auto& clip = CameraSim::clipOf(config, 1);
        auto key = [&](std::size_t k) { return static_cast<bool>(clip.key[k % clip.key.size()]); };
        std::size_t lastLong = 6, resume;  // the first key frames after frame 5
        while (!key(lastLong)) ++lastLong;
        for (resume = lastLong + 1; !key(resume);) ++resume;
        config.video_body_bytes = [lastLong](int, std::size_t index) -> std::size_t {
            return index >= 3 && index <= lastLong ? std::size_t(16) << 20 : 0;
        };
        std::atomic<int> pictures{0};
        watcher = [&](int, const YUV_PICTURE&) { ++pictures; };
        ASSERT_TRUE(camera.start());
        camera.playDevice(config);
        ASSERT_TRUE(relay.start());
        relay.setDefault(RelaySim::acceptVersion(version));
        relay.setCamera(camera.port());
        open();
        ASSERT_TRUE(connected());
        ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.activeStreams() == 1; }));
        std::int64_t most = 0;
        auto send = [&](std::size_t k) {
            ASSERT_EQ(camera.sendNextFrames(), 1u);
            ASSERT_TRUE(untilSeen([&] { return link->framesReceived() == k + 1 && link->displayIdle(); })) << k;
            most = std::max(most, link->frameBytesHeld());
        };
        for (std::size_t k = 0; k < 3; ++k) send(k);
        settle();
        EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
        const std::int64_t usual = link->frameBytesHeld();
        const long keptBefore = allocatorFreeKb();
        most = 0;
        send(3);
        ASSERT_TRUE(waitFor([&] { return t::toastText() == PlayerConnection::kVideoStreamFailed; })) << t::toastText();
        EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控");
        // The other long frames, the key frame among them, and the rest of
        // its group: still no picture, and the status says so all along.
        for (std::size_t k = 4; k < resume; ++k) {
            send(k);
            settle();
            EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控") << "after frame " << k;
        }
        EXPECT_EQ(pictures.load(), 3);
        // The next key frame shows.
        send(resume);
        ASSERT_TRUE(waitFor([&] { return screen->statusLabel()->text() == "监控状态：监控中"; }));
        ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
        EXPECT_EQ(pictures.load(), 4);
        if (version == 1) {
            EXPECT_EQ(link->framesDropped(), resume - 3);
            EXPECT_LE(most, usual + 64 * 1024) << "the refused frames took the player's storage";
        }
#if !PLAYER_TEST_SANITIZED
        // Each long body (and its copy) was freed after its frame; the
        // allocator keeps none of them, where it used to keep 16 to 64 MB.
        const long kept = allocatorFreeKb() - keptBefore;
        std::printf("after the long frames the allocator kept %ld KB more\n", kept);
        EXPECT_LT(kept, 12 * 1024) << "of the refused frames' bodies";
#endif
        // The library keeps the pages of the last long bodies for the next
        // ones while short frames go on; the close and logout give them back.
        for (std::size_t k = resume + 1; k < resume + 71; ++k) send(k);
        EXPECT_EQ(pictures.load(), 74);
        EXPECT_GE(mem_x_large_spare_bytes(), std::int64_t(16) << 20) << "nothing kept: nothing to check";
        leave();
        EXPECT_EQ(mem_x_large_spare_bytes(), 0) << "the library still keeps the long bodies' pages";
    }
};

TEST_F(LongFramesTest, RefusedForTheirLengthTheVideoIsSaidToFailUntilAPictureShows) { run(1); }
TEST_F(LongFramesTest, AKeyFrameTheDecoderRefusesEndsNoFailure) { run(2); }

// A 1280 x 720 camera that sends frames of 2 MiB (as long as the decoder
// takes for its picture; longer ones no longer reach the ring, key frames
// as well) for a while, then its usual ones: the player's own
// storage for frames (the ring's slots, the decoder's input copy; not the
// process's memory) grows for them and goes back once the frames are short
// again, not only when the player closes.
TEST_F(PlayerTest, StorageThatLongFramesTookGoesBackWhenTheFramesAreShortAgain) {
    auto config = quick();
    config.paced_by_test = true;
    config.hd720_channel = 1;
    // Its usual frames first (what they take is the measure), then three of
    // 2 MiB with their 16-byte header in front (version 1), two key frames
    // among them, then its usual ones again.
    const std::size_t usualFrames = 60, longFrames = 3;
    config.video_body_bytes = [&](int, std::size_t index) -> std::size_t {
        return index >= usualFrames && index < usualFrames + longFrames ? (std::size_t(2) << 20) - 16 : 0;
    };
    startPeers(config);
    open();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.activeStreams() == 1; }));
    std::int64_t usual = 0, most = 0;
    for (std::size_t k = 0; k < usualFrames + longFrames + 80; ++k) {
        ASSERT_EQ(camera.sendNextFrames(), 1u);
        ASSERT_TRUE(untilSeen([&] { return link->framesReceived() == k + 1 && link->displayIdle(); })) << k;
        if (k < usualFrames) usual = std::max(usual, link->frameBytesHeld());
        else most = std::max(most, link->frameBytesHeld());
    }
    const std::int64_t MiB = std::int64_t(1) << 20;
    // What goes back: all but the decoder's input copy it keeps for any
    // stream (1 MiB) and a slot's room.
    EXPECT_GE(most, usual + 6 * MiB) << "the long frames took nothing: nothing to check";
    EXPECT_LE(link->frameBytesHeld(), usual + 2 * MiB) << "held " << link->frameBytesHeld() / 1024 << " KB, at most "
                                                    << most / 1024 << " KB, with usual frames " << usual / 1024 << " KB";
    // The short frames play.
    EXPECT_GT(link->framesDecoded(), 30u);
}

}  // namespace
}  // namespace livevideotest
