// Live video stays live whatever a display does: the library's two threads,
// shared by every player, never wait on one; a display slower than its
// camera loses whole groups and stays at most a ring behind; a channel
// change or a close does not wait for what the ring holds; a frame longer
// than the decoder takes is said as a failure, whichever kind it is.
#include "live-video/PlayerFixture.h"
#include "peers/DemoCameras.h"

#include <atomic>

namespace livevideotest {
namespace {

using Clip = peers::MediaClips::VideoClip;
using peers::DemoCameras;

// Frames of 1.5 MB: 720p frames padded, which its decoder takes whole.
constexpr std::size_t kBigFrame = 1500000;
// How many such frames the ring holds at most: its bytes over a frame's.
std::int64_t bigFramesTheRingHolds() {
    return (120 * 2048 + VideoFrameQueue::kExtraHeldBytes) / static_cast<std::int64_t>(kBigFrame);
}
// The camera's channel 1 sends the 720p clip, its frames from number 3 on
// padded to kBigFrame.
void sendBigFrames(CameraSim::DeviceConfig& config) {
    config.paced_by_test = true;
    config.hd720_channel = 1;
    config.video_body_bytes = [](int channel, std::size_t index) -> std::size_t {
        return channel == 1 && index >= 3 ? kBigFrame : 0;
    };
}

// What became of the frames a camera sent one player: the numbers (from 0,
// in the camera's stream) of those queued for its decoder, in order.
struct FrameLog {
    std::vector<int> queued;
    int sent = 0;

    // Sends the camera's next frame and waits until the player has read it,
    // queued or dropped: the library's thread never waits for the display.
    ::testing::AssertionResult send(CameraSim& camera, PlayerConnection& player) {
        const auto received = player.framesReceived(), dropped = player.framesDropped();
        if (camera.sendNextFrames() != 1) return ::testing::AssertionFailure() << "no stream for frame " << sent;
        if (!untilSeen([&] { return player.framesReceived() > received; }, 20))
            return ::testing::AssertionFailure() << "frame " << sent << " is not read";
        if (player.framesDropped() == dropped) queued.push_back(sent);
        ++sent;
        return ::testing::AssertionSuccess();
    }
};

// The frames of those queued whose pictures are shown: taken up after a
// loss (or at a stream's start) at a key frame, a clip of recovery points
// shows its pictures once they are whole, so many frames later.
std::vector<int> shownOf(const std::vector<int>& queued, const Clip& clip) {
    std::vector<int> shown;
    int hidden = 0;
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const std::size_t k = static_cast<std::size_t>(queued[i]) % clip.frames.size();
        if (i == 0 || queued[i] != queued[i - 1] + 1) hidden = clip.recovery[k];
        if (hidden > 0) {
            --hidden;
            continue;
        }
        shown.push_back(queued[i]);
    }
    return shown;
}

// Each frame queued starts a group or follows the frame before it: no
// picture is decoded against a frame the decoder never got.
::testing::AssertionResult wholeGroups(const std::vector<int>& queued, const Clip& clip) {
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const int k = queued[i];
        if (clip.key[static_cast<std::size_t>(k) % clip.key.size()]) continue;
        if (i == 0 || queued[i - 1] != k - 1)
            return ::testing::AssertionFailure() << "frame " << k << " queued without frame " << k - 1;
    }
    return ::testing::AssertionSuccess();
}

// A player without a screen whose display the test holds; it lets the
// display go and closes when the test ends, whatever happened.
struct HeldPlayer {
    std::shared_ptr<PlayerConnection> link = std::make_shared<PlayerConnection>();
    DisplayGate gate;
    FrameLog log;
    bool closed = false;

    HeldPlayer(std::size_t free, std::uint16_t relayPort, const std::string& sn) : gate(free) {
        link->setDisplayPause(0);
        link->setPictureWatcher(gate.watcher());
        link->connect({"127.0.0.1", relayPort, sn, "guest", "", "1"}, 1);
    }
    ~HeldPlayer() {
        gate.letGo();
        close();
        link->waitUntilIdle();
    }
    void close() {
        if (!closed) link->CloseAllForLogOutDev();
        closed = true;
    }
};

// Two 720p cameras with frames of 1.5 MB whose players' displays stop, and
// a CIF camera beside them, all on the library's two threads. The stopped
// players' rings reach their byte bound within a second of frames; from
// then on their frames are read and dropped with their groups, so the CIF
// player's pictures keep coming and its commands are answered all along.
// (The receiving thread used to wait at the bound for the display: two
// stopped displays held both library threads, and the CIF player showed
// nothing, its status 监控中.) Let go, one display goes on from the next
// key frame with clean pictures, over the same link; the other player
// closes while its display is still stopped, without decoding its backlog.
TEST_F(PlayerTest, TwoDisplaysStoppedAtTheRingsByteBoundHoldUpNoOtherPlayer) {
    DemoCameras demo(3);
    ASSERT_TRUE(demo.start());
    for (int i = 0; i < 3; ++i) {
        CameraSim& cam = demo.camera(i);
        auto config = cam.deviceConfig();
        config.paced_by_test = true;
        if (i < 2) sendBigFrames(config);
        cam.playDevice(config);
        cam.setRecording(true);
    }
    const Clip& hd = peers::MediaClips::hd720();
    // Each stopped display shows three pictures, then stops on the fourth.
    HeldPlayer stopped0(3, demo.relayPort(), DemoCameras::serial(0));
    HeldPlayer stopped1(3, demo.relayPort(), DemoCameras::serial(1));
    HeldPlayer* held[] = {&stopped0, &stopped1};
    open(demo.relayPort(), DemoCameras::serial(2));
    ASSERT_TRUE(connected());
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(waitFor([&] { return held[i]->link->isIdle() && demo.camera(i).activeStreams() == 1; }));
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && demo.camera(2).activeStreams() == 1; }));
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(held[i]->log.send(demo.camera(i), *held[i]->link));
    for (HeldPlayer* h : held) ASSERT_TRUE(untilSeen([&] { return h->gate.holdingAt(4); }));

    FrameLog cif;
    const int frames = 32;
    for (int k = 4; k < frames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k) + " of the stopped displays' cameras");
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(held[i]->log.send(demo.camera(i), *held[i]->link));
        // The third player's picture comes as its frame does.
        ASSERT_TRUE(cif.send(demo.camera(2), *link));
        ASSERT_TRUE(untilSeen([&] { return link->framesDecoded() == static_cast<std::uint64_t>(cif.sent); }, 20));
        if (k == 28) {
            // Both rings are at their bound by now; a command of the third
            // player is answered.
            for (HeldPlayer* h : held) ASSERT_GT(h->link->framesDropped(), 0u);
            t::tap(button(ZQPlayerView::kHearTag));
            ASSERT_TRUE(waitFor([&] { return link->isIdle() && demo.camera(2).activeStreams() == 2; }));
            EXPECT_NE(t::toastText(), "开启听失败");
        }
    }
    const std::int64_t MiB = std::int64_t(1) << 20;
    for (HeldPlayer* h : held) {
        EXPECT_TRUE(h->gate.holdingAt(4));
        EXPECT_LE(h->link->frameBytesHeld(), 120 * 2048 + VideoFrameQueue::kExtraHeldBytes + 3 * MiB);
        EXPECT_LE(static_cast<std::int64_t>(h->log.queued.size()) - 4, bigFramesTheRingHolds());
    }
    settle();
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    EXPECT_EQ(link->framesDropped(), 0u);

    // The second closes with its display still stopped: its stream stops,
    // and the display loop leaves at its next pass, decoding nothing more.
    const auto decoded1 = stopped1.link->framesDecoded();
    stopped1.close();
    ASSERT_TRUE(untilSeen([&] { return !stopped1.link->IsRunning(); }, 20)) << "the close waits for the display";
    EXPECT_TRUE(waitFor([&] { return !demo.camera(1).receivedWith(0x103).empty(); }));
    stopped1.gate.letGo();
    ASSERT_TRUE(waitFor([&] { return stopped1.link->isIdle(); }));
    EXPECT_EQ(stopped1.link->framesDecoded(), decoded1);

    // The first goes on: what its ring held, then from the next key frame.
    stopped0.gate.letGo();
    auto caughtUp = [&] {
        return stopped0.link->framesDecoded() == stopped0.log.queued.size() && stopped0.link->displayIdle();
    };
    ASSERT_TRUE(untilSeen(caughtUp));
    for (int k = frames; k < frames + 11; ++k) ASSERT_TRUE(stopped0.log.send(demo.camera(0), *stopped0.link));
    ASSERT_TRUE(untilSeen(caughtUp));
    EXPECT_GT(stopped0.log.queued.back(), frames) << "no picture after the display went on";
    EXPECT_TRUE(wholeGroups(stopped0.log.queued, hd));
    EXPECT_TRUE(cleanPictures(stopped0.gate.pictures(), stopped0.log.queued, hd));
    EXPECT_EQ(demo.relay().connectionsAccepted(), 3u) << "a link was made again";
}

// A display slower than its camera: it takes one picture for every three
// frames of 1.5 MB. The video falls behind only as far as the ring holds
// (22 such frames, under a second of the camera's), losing whole groups
// beyond that, every picture clean; the library reads each frame as it
// comes. (The receiving thread used to wait for the display at the ring's
// byte bound: the lag grew without end in the socket and the camera, 380
// frames after 30 s.) A channel change with the ring full of the old
// channel's frames is answered while the display takes none of them, and
// the next pictures are all the new channel's.
TEST_F(PlayerTest, ADisplaySlowerThanTheCameraStaysARingBehindAndAChannelChangeSkipsTheBacklog) {
    auto config = quick();
    sendBigFrames(config);
    DisplayGate display(3);
    watcher = display.watcher();
    startPeers(config);
    open();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.activeStreams() == 1; }));
    FrameLog log;
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(log.send(camera, *link));
    ASSERT_TRUE(untilSeen([&] { return display.holdingAt(4); }));
    const std::int64_t ringHolds = bigFramesTheRingHolds();
    auto lag = [&] {
        return static_cast<std::int64_t>(link->framesReceived() - link->framesDecoded() - link->framesDropped());
    };
    std::int64_t most = 0;
    for (int k = 4; k < 60; ++k) {
        ASSERT_TRUE(log.send(camera, *link));
        most = std::max(most, lag());
        ASSERT_LE(lag(), ringHolds) << "after frame " << k;
        if (k % 3 == 0) {
            const std::size_t seen = display.count();
            display.pass();
            ASSERT_TRUE(untilSeen([&] { return display.holdingAt(seen + 1) || link->displayIdle(); }));
        }
    }
    EXPECT_GE(most, ringHolds - 2) << "the display never fell a ring behind: nothing to check";
    EXPECT_GT(link->framesDropped(), 0u);

    const std::size_t before = display.count();
    const auto decoded = link->framesDecoded();
    ASSERT_GT(lag(), ringHolds / 2) << "no backlog of the old channel";
    screen->selected(nullptr, 1);
    ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
    EXPECT_EQ(link->framesDecoded(), decoded) << "the change waited for the display";
    ASSERT_TRUE(waitFor([&] { return camera.activeStreams() == 1; }));
    FrameLog channel2;
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(channel2.send(camera, *link));
    display.letGo();
    ASSERT_TRUE(untilSeen([&] { return link->framesDecoded() == decoded + 5 && link->displayIdle(); }));
    settle();
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");

    auto pictures = display.pictures();
    ASSERT_EQ(pictures.size(), before + 5);
    const std::vector<PictureSample> after(pictures.begin() + static_cast<long>(before), pictures.end());
    pictures.resize(before);
    for (const PictureSample& p : after) EXPECT_EQ(p.channel, 2);
    EXPECT_TRUE(cleanPictures(after, channel2.queued, CameraSim::clipOf(config, 2), true));
    EXPECT_TRUE(wholeGroups(log.queued, CameraSim::clipOf(config, 1)));
    const std::vector<int> shown(log.queued.begin(), log.queued.begin() + static_cast<long>(before));
    EXPECT_TRUE(cleanPictures(pictures, shown, CameraSim::clipOf(config, 1)));
}

// Cameras whose frame headers do not tell key frames apart: every frame
// typed 0 (the "other video frames"), 2, or 1; and cameras whose key frames
// are IDR pictures, open-GOP intra pictures (parameter sets, an SEI and a
// non-IDR I slice) or recovery points of a periodic intra refresh (parameter
// sets, the SEI and a P slice, whole 9 frames later). Which frame starts a
// group is read from the frames' own data. A display slower than the camera
// loses whole groups and shows every picture clean; a display held for
// seconds while frames come is said to show nothing (视频无画面, 未监控);
// let go, it costs the ring's overflow and the rest of its group, and the
// video comes back at the next key frame (监控中 again), once whole. A
// channel change joins the other channel at its key frame (never an IDR one
// for the open-GOP and intra-refresh cameras), and its pictures show. (The
// ring used to wait for an IDR slice after a drop: open-GOP and intra-refresh
// cameras showed nothing for good after a held display, nor after a channel
// change. Before that it waited for a header of type 1: typed 0 or 2, no
// picture ever again; typed 1 everywhere, P frames decoded without their
// reference, 22 garbage pictures.)
// And the shapes other cameras give their starts: x264 with HRD signalling
// (the recovery point behind the buffering period and user data, each SEI a
// unit of its own), open-GOP intra pictures typed 2 with no SEI, and IDR
// pictures behind a 9000-byte SEI, which play from the stream's start. (All
// three used to be read as pictures that depend: nothing after a hold or a
// channel change, and the last nothing at all.)
using Starts = peers::MediaClips::Starts;
struct Typing {
    int type;
    Starts starts;
};
void PrintTo(const Typing& t, std::ostream* out) { *out << "typed " << t.type << ", starts " << int(t.starts); }
std::string typingName(const ::testing::TestParamInfo<Typing>& info) {
    const char* kinds[] = {"Idr", "OpenGop", "IntraRefresh", "IntraRefreshHrdSeis", "IntraTypedTwo", "BigSei",
                           "LyingRecovery", "OpenGopLeading"};
    return std::string(kinds[static_cast<int>(info.param.starts)]) +
           (info.param.type < 0 ? std::string("KeyFramesTyped1") : "EveryFrameTyped" + std::to_string(info.param.type));
}
class FramesTypedAlikeTest : public PlayerTest, public ::testing::WithParamInterface<Typing> {};

TEST_P(FramesTypedAlikeTest, ASlowOrHeldDisplayCostsAtMostAGroupAndTheVideoComesBackAtTheNextKeyFrame) {
    auto config = quick();
    sendBigFrames(config);
    config.video_frame_type = GetParam().type;
    config.clip_starts = GetParam().starts;
    DisplayGate display(3);
    watcher = display.watcher();
    startPeers(config);
    open();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.activeStreams() == 1; }));
    const Clip& clip = CameraSim::clipOf(config, 1);
    ASSERT_FALSE(clip.frames.empty());
    auto key = [&](int k) { return static_cast<bool>(clip.key[static_cast<std::size_t>(k) % clip.key.size()]); };
    const int whole = clip.recovery[0];  // frames a start takes to be whole
    FrameLog log;
    while (display.count() < 4) {
        ASSERT_LT(log.sent, 3 + whole + 4) << "no picture of the stream's first frames";
        ASSERT_TRUE(log.send(camera, *link));
        ASSERT_TRUE(untilSeen([&] { return display.holdingAt(display.count()) || link->displayIdle(); }));
    }
    ASSERT_TRUE(untilSeen([&] { return display.holdingAt(4); }));

    // Slow: a picture for every three frames, a second of the run loop's
    // clock for every twelve. Pictures come all along: nothing is said.
    for (int k = 4; k < 52; ++k) {
        ASSERT_TRUE(log.send(camera, *link));
        if (k % 3 == 0) {
            const std::size_t seen = display.count();
            display.pass();
            ASSERT_TRUE(untilSeen([&] { return display.holdingAt(seen + 1) || link->displayIdle(); }));
        }
        if (k % 12 == 0) {
            t::advance(1.0);
            ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
        }
    }
    EXPECT_GT(link->framesDropped(), 0u) << "the ring never overflowed: nothing to check";
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    EXPECT_GT(display.count(), whole ? 8u : 12u) << "the slow display stopped showing pictures";

    // Held: frames come a few seconds and no picture is made.
    int seconds = 0;
    while (seconds < 6 && t::toastText() != PlayerConnection::kNoPicture) {
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(log.send(camera, *link));
        t::advance(1.0);
        ++seconds;
        ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
        if (seconds < PlayerConnection::kNoPictureSeconds)
            EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中") << "said after " << seconds << " s";
    }
    EXPECT_EQ(t::toastText(), PlayerConnection::kNoPicture);
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控");
    EXPECT_LE(seconds, PlayerConnection::kNoPictureSeconds + 2);

    // Let go: what the ring held, whole groups; then nothing up to the next
    // key frame, which shows once whole, with the frames after it.
    display.letGo();
    auto caughtUp = [&] { return link->framesDecoded() == log.queued.size() && link->displayIdle(); };
    ASSERT_TRUE(untilSeen(caughtUp));
    const int from = log.sent;
    int next = from;
    while (!key(next)) ++next;
    while (log.sent <= next + whole + 2) ASSERT_TRUE(log.send(camera, *link));
    ASSERT_TRUE(untilSeen(caughtUp));
    const std::vector<int> after(std::upper_bound(log.queued.begin(), log.queued.end(), from - 1), log.queued.end());
    ASSERT_FALSE(after.empty()) << "nothing queued after the hold";
    EXPECT_EQ(after.front(), next) << "frames from " << from;
    EXPECT_EQ(after.back(), next + whole + 2) << "frames from " << from;
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && screen->statusLabel()->text() == "监控状态：监控中"; }));
    EXPECT_TRUE(wholeGroups(log.queued, clip));
    EXPECT_TRUE(cleanPictures(display.pictures(), shownOf(log.queued, clip), clip));

    // The camera pauses: no frame, no picture, nothing said.
    t::advance(2 * PlayerConnection::kNoPictureSeconds);
    ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    // The frame pacer counts the frames by their data as well: every frame
    // as a picture, the key frames as such (typed 2, none was counted).
    int keys = 0;
    for (int k = 0; k < log.sent; ++k) keys += key(k);
    EXPECT_EQ(link->framePacer().waiting_frames(), log.sent);
    EXPECT_EQ(link->framePacer().waiting_key_frames(), keys);

    // Another channel: joined at its first frame, a key frame of the kind.
    const std::size_t before = display.count();
    screen->selected(nullptr, 1);
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.activeStreams() == 1; }));
    const Clip& other = CameraSim::clipOf(config, 2);
    EXPECT_EQ(other.key[0], true);
    const int whole2 = other.recovery[0];
    FrameLog channel2;
    for (int k = 0; k < whole2 + 6; ++k) ASSERT_TRUE(channel2.send(camera, *link));
    ASSERT_TRUE(untilSeen([&] { return link->framesDecoded() == log.queued.size() + channel2.queued.size() &&
                                       link->displayIdle(); }));
    settle();
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    auto pictures = display.pictures();
    const std::vector<PictureSample> shown2(pictures.begin() + static_cast<long>(before), pictures.end());
    EXPECT_EQ(channel2.queued.size(), static_cast<std::size_t>(whole2 + 6));
    EXPECT_EQ(shown2.size(), 6u) << "pictures after the channel change";
    for (const PictureSample& p : shown2) EXPECT_EQ(p.channel, 2);
    EXPECT_TRUE(cleanPictures(shown2, shownOf(channel2.queued, other), other, true));
}

INSTANTIATE_TEST_SUITE_P(
    HeaderTypes, FramesTypedAlikeTest,
    ::testing::Values(Typing{0, Starts::idr}, Typing{2, Starts::idr}, Typing{1, Starts::idr},
                      Typing{0, Starts::open_gop}, Typing{2, Starts::open_gop}, Typing{1, Starts::open_gop},
                      Typing{-1, Starts::open_gop}, Typing{0, Starts::intra_refresh},
                      Typing{2, Starts::intra_refresh}, Typing{1, Starts::intra_refresh},
                      Typing{-1, Starts::intra_refresh}, Typing{0, Starts::hrd_intra_refresh},
                      Typing{-1, Starts::hrd_intra_refresh}, Typing{0, Starts::intra_slice2},
                      Typing{-1, Starts::intra_slice2}, Typing{0, Starts::big_sei}, Typing{-1, Starts::big_sei}),
    typingName);

// What is said of a stream belongs to it: a stream that made no picture for
// two seconds is left for another channel, and the old stream's watch comes
// due while the new one opens. The new stream's 成功 is the last word, its
// pictures come, and 视频无画面 is never said of it. (The old stream's
// verdict used to be said right after the new stream's 成功.)
TEST_F(PlayerTest, AChannelChangeAwayFromAStreamWithoutPicturesSaysNothingOfTheOldStreamAfterwards) {
    auto config = quick();
    config.paced_by_test = true;
    config.hold_video_open_channel = 2;
    DisplayGate display(1);  // the first picture passes, then the display holds
    watcher = display.watcher();
    startPeers(config);
    open();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.activeStreams() == 1; }));
    FrameLog log;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(log.send(camera, *link));
    ASSERT_TRUE(untilSeen([&] { return display.holdingAt(2); }));
    // A little over a second each time: every step crosses one tick of the
    // picture watch, whatever the clock's rounding.
    const double second = 1.01;
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(log.send(camera, *link));
        t::advance(second);
        ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
    }
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    EXPECT_NE(t::toastText(), PlayerConnection::kNoPicture);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(log.send(camera, *link));

    screen->selected(nullptr, 1);
    ASSERT_TRUE(camera.waitReceivedCode(0x101, 2)) << "the other channel is not asked for";
    // The third second without a picture ends while the new stream opens.
    t::advance(second);
    camera.releaseVideoOpens();
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && camera.activeStreams() == 1; }));
    settle();
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    EXPECT_NE(t::toastText(), PlayerConnection::kNoPicture);

    display.letGo();
    FrameLog channel2;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(channel2.send(camera, *link));
    ASSERT_TRUE(untilSeen([&] { return link->displayIdle() && display.count() >= 7; }));
    t::advance(second);
    ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
    settle();
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    EXPECT_NE(t::toastText(), PlayerConnection::kNoPicture);
}

// A frame longer than the decoder takes for its picture size (CIF: 306,304
// bytes), padded to 400 KB. A P frame is dropped before the ring with the
// rest of its group; a key frame reaches the decoder, which refuses it, and
// its group with it. Either way no picture comes, and the screen says so,
// 播放视频失败 and 未监控, until the next key frame's picture. (A refused
// key frame used to show nothing and say nothing: 监控中 all along.)
struct TooLong {
    bool key;
    int version;
};
void PrintTo(const TooLong& c, std::ostream* out) {
    *out << (c.key ? "key frame" : "P frame") << ", protocol " << c.version;
}

class FrameOverTheDecodersBoundTest : public PlayerTest, public ::testing::WithParamInterface<TooLong> {
protected:
    CameraSim camera2{2};  // the fixture's camera speaks protocol 1
};

TEST_P(FrameOverTheDecodersBoundTest, IsSaidToFailUntilAPictureComesAgain) {
    const TooLong c = GetParam();
    CameraSim& cam = c.version == 2 ? camera2 : camera;
    auto config = quick();
    config.paced_by_test = true;
    const Clip& clip = CameraSim::clipOf(config, 1);
    auto key = [&](std::size_t k) { return static_cast<bool>(clip.key[k % clip.key.size()]); };
    // The second key frame, or the P frame after it; then the next key frame.
    std::size_t padded = 1, resume;
    while (!key(padded)) ++padded;
    if (!c.key) ++padded;
    for (resume = padded + 1; !key(resume);) ++resume;
    config.video_body_bytes = [padded](int, std::size_t index) -> std::size_t {
        return index == padded ? 400000 : 0;
    };
    std::atomic<std::size_t> pictures{0};
    watcher = [&](int, const YUV_PICTURE&) { ++pictures; };
    ASSERT_TRUE(cam.start());
    cam.playDevice(config);
    ASSERT_TRUE(relay.start());
    relay.setDefault(RelaySim::acceptVersion(c.version));
    relay.setCamera(cam.port());
    open();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return link->isIdle() && cam.activeStreams() == 1; }));
    FrameLog log;
    auto send = [&] {
        ASSERT_TRUE(log.send(cam, *link));
        ASSERT_TRUE(untilSeen([&] { return link->displayIdle(); }));
        ASSERT_TRUE(waitFor([&] { return link->isIdle(); }));
        settle();
    };
    while (log.sent < static_cast<int>(padded)) ASSERT_NO_FATAL_FAILURE(send());
    EXPECT_EQ(pictures.load(), padded);
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    // Said once the frame has been read (and the key frame decoded), not
    // after some time without pictures.
    ASSERT_NO_FATAL_FAILURE(send());
    EXPECT_EQ(t::toastText(), PlayerConnection::kVideoStreamFailed);
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控");
    // Neither passed the ring: the key frame is held to what its own sets
    // declare. (Key frames used to pass whatever their length.)
    EXPECT_EQ(std::count(log.queued.begin(), log.queued.end(), static_cast<int>(padded)), 0);
    while (log.sent < static_cast<int>(resume)) {
        ASSERT_NO_FATAL_FAILURE(send());
        EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控") << "after frame " << log.sent - 1;
    }
    EXPECT_EQ(pictures.load(), padded);
    ASSERT_NO_FATAL_FAILURE(send());
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：监控中");
    EXPECT_EQ(pictures.load(), padded + 1);
}

INSTANTIATE_TEST_SUITE_P(KeyAndPFrames, FrameOverTheDecodersBoundTest,
                         ::testing::Values(TooLong{true, 1}, TooLong{true, 2}, TooLong{false, 1}, TooLong{false, 2}),
                         [](const ::testing::TestParamInfo<TooLong>& info) {
                             return std::string(info.param.key ? "KeyFrame" : "PFrame") + "Protocol" +
                                    std::to_string(info.param.version);
                         });

}  // namespace
}  // namespace livevideotest
