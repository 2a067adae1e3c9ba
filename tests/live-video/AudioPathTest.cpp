// The cycle buffer, the audio player and the microphone recorder on the
// manual audio device.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "os/AudioDevice.h"
#include "os/AudioSession.h"
#include "os/ManualAudioDevice.h"
#include "video/NSCycleBuffer.h"
#include "video/ZQAudioPlayer.h"
#include "video/ZQAudioRecorder.h"
#include "video/ZQAudioRecorderDelegate.h"

namespace {

std::vector<std::uint8_t> block(std::size_t n, std::uint8_t fill) { return std::vector<std::uint8_t>(n, fill); }

// Every block is filled with its own number, so the first and last byte of a dequeued block prove
// both its order and its full length.
TEST(NSCycleBufferTest, RingCases) {
    struct Case {
        const char* what;
        std::int64_t capacity, slotBytes;
        std::vector<std::size_t> enqueue;   // block sizes, filled with 1, 2, 3, ...
        int dequeues;                       // done after the enqueues
        std::vector<bool> accepted;         // per enqueue
        std::vector<std::int64_t> lengths;  // per dequeue (0 = empty)
    };
    // A ring of capacity 4 accepts three blocks and refuses the fourth, as one slot always stays
    // free. The slot size is no limit: 3000 bytes fit a slot of 2048. An empty block is accepted
    // and takes its turn, yet reports length 0 just as an empty ring does.
    std::vector<Case> cases = {
        {"empty ring", 4, 16, {}, 1, {}, {0}},
        {"capacity 4 holds three", 4, 16, {5, 6, 7, 8}, 4, {true, true, true, false}, {5, 6, 7, 0}},
        {"block longer than its slot", 3, 2048, {3000}, 2, {true}, {3000, 0}},
        {"empty block", 3, 8, {0, 4}, 2, {true, true}, {0, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NSCycleBuffer ring(c.capacity, c.slotBytes);
        for (std::size_t i = 0; i < c.enqueue.size(); ++i) {
            auto b = block(c.enqueue[i], static_cast<std::uint8_t>(i + 1));
            EXPECT_EQ(ring.enqueue(b.data(), static_cast<std::int64_t>(b.size())), c.accepted[i]);
        }
        for (int i = 0; i < c.dequeues; ++i) {
            // Starts at -1 so that a dequeue which leaves the length unset on an empty ring is
            // noticed.
            std::int64_t len = -1;
            const std::uint8_t* p = ring.dequeue(&len);
            EXPECT_EQ(len, c.lengths[static_cast<std::size_t>(i)]);
            if (c.lengths[static_cast<std::size_t>(i)] > 0) {
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p[0], i + 1);
                EXPECT_EQ(p[len - 1], i + 1);
            }
        }
        EXPECT_EQ(ring.count(), 0);
    }
}

// Capacity 120 means 119 blocks. One dequeue frees exactly one slot, so the next enqueue succeeds
// and the one after it is refused again.
TEST(NSCycleBufferTest, FullRingTakesOneMoreAfterADequeueAndResetEmpties) {
    NSCycleBuffer ring(120, 2048);
    auto b = block(100, 7);
    for (int i = 0; i < 119; ++i) ASSERT_TRUE(ring.enqueue(b.data(), 100)) << i;
    EXPECT_FALSE(ring.enqueue(b.data(), 100));
    EXPECT_EQ(ring.count(), 119);
    std::int64_t len = 0;
    ASSERT_NE(ring.dequeue(&len), nullptr);
    EXPECT_TRUE(ring.enqueue(b.data(), 100));
    EXPECT_FALSE(ring.enqueue(b.data(), 100));
    ring.reset();
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(ring.dequeue(&len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_FALSE(ring.enqueue(nullptr, 10));  // no bytes behind a length
    EXPECT_FALSE(ring.enqueue(b.data(), -1));
}

class AudioPathTest : public ::testing::Test {
protected:
    // The device must be current before a player or recorder is made. Those are locals of the test
    // bodies, so they are gone by the time TearDown clears it.
    void SetUp() override { os::AudioDevice::setCurrent(device); }
    void TearDown() override { os::AudioDevice::setCurrent(nullptr); }
    std::shared_ptr<os::ManualAudioDevice> device = std::make_shared<os::ManualAudioDevice>();
};

std::vector<std::uint8_t> piece(std::size_t n, std::uint8_t v) { return block(n, v); }

// Nothing plays by itself on the manual device: playOutput(n) runs n buffers, which makes the
// expected bytes exact.
TEST_F(AudioPathTest, PlayerPlaysPiecesAfterItsSilenceAndSilenceWhenStopped) {
    ZQAudioPlayer player(0, 16, 8000, 1);
    EXPECT_TRUE(os::AudioSessionIsActive());
    player.startWithEmptyDataSize(320);
    for (std::uint8_t v = 1; v <= 3; ++v) {
        auto p = piece(320, v);
        player.enqueueData(p.data(), 320);
    }
    // Three primed buffers of silence, then the three pieces in order.
    EXPECT_EQ(device->playOutput(6), 6);
    auto played = device->played();
    ASSERT_EQ(played.size(), 6u * 320);
    for (std::size_t i = 0; i < 960; ++i) ASSERT_EQ(played[i], 0) << i;
    // Looks at byte 100 of each piece after the 960 bytes of silence. For i = 1 that is byte 1380,
    // inside the second piece (1280 to 1599), and it must hold 2.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(played[960 + i * 320 + 100], i + 1);

    // Stopped: pieces are refused while stopped, and queued ones are drained as silence.
    auto p = piece(320, 9);
    // This piece goes in before the stop and the one after the stop is refused, hence a count of
    // 1. Playing on must still take it out of the ring, but from byte 1920 onwards only zeros may
    // be heard.
    player.enqueueData(p.data(), 320);
    player.stop();
    player.enqueueData(p.data(), 320);
    EXPECT_EQ(player.audioData().count(), 1);
    device->playOutput(6);
    played = device->played();
    for (std::size_t i = 6 * 320; i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
    EXPECT_EQ(player.audioData().count(), 0);
}

// No output is run while the 250 pieces are offered, so nothing drains the ring and the count
// shows its real limit.
TEST_F(AudioPathTest, PlayerRingStopsAt201AndLongPiecesStayInTheirBuffer) {
    ZQAudioPlayer player(2, 16, 8000, 1);
    player.startWithEmptyDataSize(200);
    auto p = piece(320, 5);
    for (int i = 0; i < 250; ++i) player.enqueueData(p.data(), 320);
    EXPECT_EQ(player.audioData().count(), 201);
    // Without this the queued fives would be played ahead of the long piece.
    player.resetAudioData();
    EXPECT_EQ(player.audioData().count(), 0);

    // A piece longer than a queue buffer plays only what the buffer holds.
    auto longPiece = piece(4000, 6);
    player.enqueueData(longPiece.data(), 4000);
    device->playOutput(4);
    auto played = device->played();
    // The three primed buffers come out at 320 bytes each although 200 was asked for. The fourth
    // holds kBufferBytes of the 4000 offered, and the rest of that piece is not played.
    ASSERT_EQ(played.size(), 3u * 320 + ZQAudioPlayer::kBufferBytes);
    for (std::size_t i = 960; i < played.size(); ++i) ASSERT_EQ(played[i], 6) << i;
}

// The bytes are copied during the callback, so the checks do not depend on the queue's buffer
// afterwards. The lock allows for the callback coming from another thread.
struct CaptureDelegate : ZQAudioRecorderDelegate {
    std::mutex mu;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> sizes;
    void ZQAudioQueueInputBufferingCallack(os::AudioQueueRef, const std::uint8_t* buffer, const os::AudioTimeStamp*,
                                           std::uint32_t n) override {
        std::lock_guard<std::mutex> lock(mu);
        bytes.insert(bytes.end(), buffer, buffer + n);
        sizes.push_back(n);
    }
};

TEST_F(AudioPathTest, RecorderHandsEvery320BytePieceToItsDelegateUntilStopped) {
    EXPECT_EQ(ZQAudioRecorder::ComputeRecordBufferSize(ZQAudioRecorder().mRecordFormat(), 0.02f), 320u);
    // Declared before the recorder, so it is destroyed after it and the recorder's delegate
    // pointer stays valid throughout.
    CaptureDelegate delegate;
    ZQAudioRecorder recorder;
    recorder.setAudioRecorderDelegate(&delegate);
    recorder.start();
    std::vector<std::uint8_t> heard(960);
    // The pattern repeats every 251 bytes, which does not divide 320: the second piece starts at
    // 69 and the third at 138, so swapped or repeated pieces would show.
    for (std::size_t i = 0; i < heard.size(); ++i) heard[i] = static_cast<std::uint8_t>(i % 251);
    device->hear(heard);
    EXPECT_EQ(device->fillInput(3), 3);
    {
        // Held only inside this block; the callback needs the same mutex and could otherwise block
        // while the recorder is being stopped.
        std::lock_guard<std::mutex> lock(delegate.mu);
        EXPECT_EQ(delegate.sizes, (std::vector<std::uint32_t>{320, 320, 320}));
        EXPECT_EQ(delegate.bytes, heard);
    }
    recorder.stop();
    EXPECT_FALSE(recorder.IsRunning());
    // The device has sound to give again, so a size count still at 3 shows that the recorder
    // passes nothing on after the stop.
    device->hear(heard);
    device->fillInput(3);
    std::lock_guard<std::mutex> lock(delegate.mu);
    EXPECT_EQ(delegate.sizes.size(), 3u);
}

TEST(ZQAudioRecorderTest, BufferSizeFromFramesOrPackets) {
    struct Case {
        double rate;
        std::uint32_t bytesPerFrame, bytesPerPacket, framesPerPacket;
        float seconds;
        std::uint32_t expected;
    };
    // 8000 frames a second for 0.02 s is 160 frames, at 2 bytes 320. Without a frame size, packets
    // count: 160 / 2 = 80 packets of 4 bytes. For 0.0001 s there is less than one frame, and the
    // result is still one whole packet of 6 bytes. Last, 882 frames of 4 bytes make 3528. As a
    // float 0.02 lies slightly below its decimal value, so cutting the product down instead of
    // rounding could lose a frame.
    for (const auto& c : std::vector<Case>{{8000, 2, 2, 1, 0.02f, 320},
                                           {8000, 0, 4, 2, 0.02f, 320},
                                           {8000, 0, 6, 0, 0.0001f, 6},
                                           {44100, 4, 4, 1, 0.02f, 3528}}) {
        os::AudioStreamBasicDescription f;
        f.mSampleRate = c.rate;
        f.mBytesPerFrame = c.bytesPerFrame;
        f.mBytesPerPacket = c.bytesPerPacket;
        f.mFramesPerPacket = c.framesPerPacket;
        EXPECT_EQ(ZQAudioRecorder::ComputeRecordBufferSize(f, c.seconds), c.expected) << c.rate << " " << c.seconds;
    }
}

}  // namespace
