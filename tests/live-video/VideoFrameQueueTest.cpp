// The queue between the frames received and the decoder: when it is full,
// frames go by whole groups, so each frame the decoder gets follows the one
// it was coded against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "video/NSCycleBuffer.h"
#include "video/VideoFrameQueue.h"
#include "video/ZQAudioPlayer.h"
#include "os/AudioDevice.h"
#include "os/ManualAudioDevice.h"

namespace {

// A stream of frames numbered from 0, a key frame every `group`; the
// receiver takes some, the decoder some, in turns. The queue runs out of
// slots, or (with frames of a megabyte) reaches its byte bound long before:
// either way the receiver never waits, and frames go by whole groups.
TEST(VideoFrameQueueTest, AFullQueueDropsUpToTheNextKeyFrameSoEachFrameFollowsItsReference) {
    struct Case {
        int capacity, group;
        int arrive, take;  // frames arriving, then taken, per turn
        std::int64_t frameBytes;
        int turns = 60;
    };
    const std::int64_t MiB = std::int64_t(1) << 20;
    const Case cases[] = {{12, 4, 5, 3, 4},      {12, 10, 3, 2, 4},
                          {120, 10, 25, 14, 4},  {5, 3, 7, 1, 4},
                          {120, 10, 5, 3, MiB + 100, 25}, {120, 25, 9, 2, MiB + 100, 20}};
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(MiB + 100), 0x33);
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", group " + std::to_string(c.group) + ", " +
                     std::to_string(c.frameBytes) + " bytes");
        VideoFrameQueue queue(c.capacity, 16);
        const std::int64_t bound = c.capacity * 16 + VideoFrameQueue::kExtraHeldBytes;
        std::vector<int> decoded;
        int next = 0;
        std::int64_t most = 0, waitingMost = 0;
        auto take = [&] {
            std::int64_t length = 0;
            const std::uint8_t* bytes = queue.dequeue(&length);
            if (!bytes) return;
            ASSERT_EQ(length, c.frameBytes);
            if (length > 4) {
                ASSERT_EQ(bytes[length - 1], 0x33);
            }
            int n;
            std::memcpy(&n, bytes, 4);
            decoded.push_back(n);
        };
        for (int turn = 0; turn < c.turns; ++turn) {
            for (int i = 0; i < c.arrive; ++i, ++next) {
                std::memcpy(frame.data(), &next, 4);
                queue.enqueue(frame.data(), c.frameBytes, next % c.group == 0);
                most = std::max(most, queue.heldBytes());
                waitingMost = std::max(waitingMost, queue.count());
            }
            for (int i = 0; i < c.take; ++i) take();
        }
        while (queue.count() > 0) take();
        ASSERT_GT(queue.dropped(), 0u) << "the decoder kept up: nothing shown";
        EXPECT_LE(most, bound);
        // What waits for the decoder is what the ring holds: the slots, or
        // the frames its bytes take.
        EXPECT_LE(waitingMost, std::min<std::int64_t>(c.capacity - 1, bound / c.frameBytes));
        EXPECT_EQ(decoded.size() + queue.dropped(), static_cast<std::size_t>(next));
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(decoded.front(), 0);
        for (std::size_t i = 1; i < decoded.size(); ++i) {
            const int n = decoded[i];
            if (n % c.group != 0) {
                ASSERT_EQ(decoded[i - 1], n - 1) << "frame " << n << " decoded without the frame before it";
            } else {
                ASSERT_GT(n, decoded[i - 1]);
            }
        }
    }
}

// The ring's own storage (its byte count, not the process's memory) stays
// bounded whatever the frames: one longer than the ring takes is dropped
// before it costs anything, large frames fill it only up to its bound, and
// a slot that grew far past the frames usually written gives the excess
// back when it is written again. Without the bounds a slot kept the largest
// frame it ever held: 120 slots of 16 MiB frames held 1,920 MiB.
TEST(VideoFrameQueueTest, TheRingsBytesStayBoundedWhateverTheFrames) {
    const std::int64_t MiB = std::int64_t(1) << 20, initial = 120 * 2048;
    const std::int64_t bound = initial + VideoFrameQueue::kExtraHeldBytes;
    struct Case {
        const char* what;
        std::int64_t frameBytes;
        int frames;
        bool decoderKeepsUp;
        int accepted;           // frames taken in (-1: any number, at least one)
        std::int64_t heldAtMost;
    };
    const Case cases[] = {
        {"longer than any frame the ring takes", 16 * MiB + 1, 10, true, 0, initial},
        {"16 MiB frames, decoder keeping up", 16 * MiB, 16, true, 16, bound},
        {"16 MiB frames, decoder stalled", 16 * MiB, 240, false, 2, bound},
        {"1 MiB frames, decoder keeping up", MiB, 240, true, 240, bound},
        {"1 MiB frames, decoder stalled", MiB, 240, false, 32, bound},
        {"40 KB frames, decoder stalled", 40000, 240, false, 119, initial + 119 * 40960},
    };
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(16 * MiB + 1), 0x5a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoFrameQueue queue(120, 2048);
        int accepted = 0;
        std::int64_t most = 0;
        for (int i = 0; i < c.frames; ++i) {
            // Every frame a key frame: none is skipped for a broken group.
            if (queue.enqueue(bytes.data(), c.frameBytes, true) == VideoFrameQueue::Put::queued) ++accepted;
            most = std::max(most, queue.heldBytes());
            if (c.decoderKeepsUp) {
                std::int64_t length = 0;
                const std::uint8_t* frame = queue.dequeue(&length);
                if (accepted > 0) {
                    ASSERT_NE(frame, nullptr);
                    ASSERT_EQ(length, c.frameBytes);
                    ASSERT_EQ(frame[length - 1], 0x5a);
                }
            }
        }
        if (c.accepted >= 0) EXPECT_EQ(accepted, c.accepted);
        EXPECT_LE(most, c.heldAtMost) << most / MiB << " MiB held";
        EXPECT_LE(queue.heldBytes(), bound);
        std::printf("%-40s held at most %8.1f MiB\n", c.what, double(most) / double(MiB));
    }

    // One huge frame among usual ones: its slot gives the excess back once
    // the frames after it are far shorter, not a lap of the ring later; the
    // slots of the usual frames keep theirs.
    VideoFrameQueue queue(120, 2048);
    auto pass = [&](std::int64_t n) {
        ASSERT_EQ(queue.enqueue(bytes.data(), n, true), VideoFrameQueue::Put::queued);
        std::int64_t length = 0;
        ASSERT_NE(queue.dequeue(&length), nullptr);
        ASSERT_EQ(length, n);
    };
    for (int i = 0; i < 200; ++i) pass(30000);
    const std::int64_t usual = queue.heldBytes();
    pass(16 * MiB);
    EXPECT_GE(queue.heldBytes(), usual + 15 * MiB);
    for (int i = 0; i < 40; ++i) pass(30000);
    EXPECT_LE(queue.heldBytes(), usual + 64 * 1024);
    EXPECT_GE(queue.heldBytes(), usual - 64 * 1024);
}

// A long block waits while short ones fill the ring behind it: when the
// ring came to hold 119 of its 120 slots, the slots above 1 MiB went back to
// their 2 KB, waiting blocks' too, keeping their lengths, so the consumer read
// 1.5 MB from a 2 KB block. Every byte of a block stays as written until it
// has been taken, and the block the consumer took last until it takes the
// next, wherever it sits in the ring; once taken, its bytes go back.
TEST(VideoFrameQueueTest, ALongBlockWaitingInAFillingRingKeepsEveryByte) {
    const std::int64_t big = 1500000, small = 3000;
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(big));
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 131 + i / 4093);
    const std::vector<std::uint8_t> filler(static_cast<std::size_t>(small), 0xee);
    auto wrongBytes = [&](const std::uint8_t* p, std::int64_t length) {
        std::int64_t wrong = std::abs(length - big);
        for (std::int64_t i = 0; i < std::min(length, big); ++i) wrong += p[i] != pattern[static_cast<std::size_t>(i)];
        return wrong;
    };
    struct Case {
        int passedBefore;  // blocks through the ring first: where the long one lands
        bool takenFirst;   // the consumer holds it while the ring fills behind it
    };
    const Case cases[] = {{0, false}, {1, false}, {60, false}, {119, false}, {250, false},
                          {0, true}, {37, true}, {119, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("after " + std::to_string(c.passedBefore) + (c.takenFirst ? ", taken first" : ""));
        NSCycleBuffer ring(120, 2048);
        std::int64_t length = 0;
        for (int i = 0; i < c.passedBefore; ++i) {
            ASSERT_TRUE(ring.enqueue(filler.data(), small));
            ASSERT_NE(ring.dequeue(&length), nullptr);
        }
        const std::int64_t usual = ring.heldBytes();
        ASSERT_TRUE(ring.enqueue(pattern.data(), big));
        const std::uint8_t* held = nullptr;
        if (c.takenFirst) held = ring.dequeue(&length);
        for (int i = 0; i < 118 + int(c.takenFirst); ++i) ASSERT_TRUE(ring.enqueue(filler.data(), small)) << i;
        EXPECT_FALSE(ring.enqueue(filler.data(), small)) << "the ring holds 119";
        if (!c.takenFirst) held = ring.dequeue(&length);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(wrongBytes(held, length), 0) << "of " << big;
        // Short blocks on: the long one's slot gives its bytes back once it
        // is no longer the one the consumer holds.
        for (int i = 0; i < 240; ++i) {
            std::int64_t n = 0;
            const std::uint8_t* p = ring.dequeue(&n);
            if (p) ASSERT_EQ(n, small);
            ASSERT_TRUE(ring.enqueue(filler.data(), small));
        }
        EXPECT_LE(ring.heldBytes(), usual + 119 * 4096);
    }
}

// Once the decoder has told the longest frame its stream may have, a longer
// frame is dropped before the ring (with the rest of its group), a key frame
// as well; a frame whose own sequence parameter sets declare a picture size
// must fit that size instead, and so must the frames after it until the
// decoder has seen it. (Key frames used to pass whatever their length: a
// hostile 16 MiB key frame cost the decoder dozens of copies of it.)
TEST(VideoFrameQueueTest, FramesLongerThanTheDecoderTakesAreDroppedBeforeTheRing) {
    VideoFrameQueue queue(12, 16);
    std::vector<std::uint8_t> bytes(6000, 1);
    std::int64_t length = 0;
    using Put = VideoFrameQueue::Put;
    auto put = [&](std::int64_t n, bool key) { return queue.enqueue(bytes.data(), n, key); };
    // A key frame whose sets declare a size that takes `declared` bytes.
    auto putSized = [&](std::int64_t n, std::uint32_t declared) {
        video_packet_info info;
        info.kind = video_packet_kind::starts_group;
        info.sequences = video_packet_info::sets::shape;
        info.shape_bytes = declared;
        return queue.enqueue(bytes.data(), n, info);
    };
    EXPECT_EQ(put(5000, true), Put::queued);   // no bound told yet
    ASSERT_NE(queue.dequeue(&length), nullptr);
    queue.setFrameBound(1000);
    EXPECT_EQ(put(1000, false), Put::queued);
    EXPECT_EQ(put(1001, false), Put::tooLong);
    EXPECT_EQ(put(10, false), Put::skipped);   // the rest of the broken group
    EXPECT_EQ(put(4000, true), Put::tooLong);  // a key frame is no exception
    EXPECT_EQ(putSized(4001, 4000), Put::tooLong);
    EXPECT_EQ(putSized(4000, 4000), Put::queued);  // a size of its own
    EXPECT_EQ(put(4000, false), Put::queued);      // as the decoder has not seen it yet
    EXPECT_EQ(put(4001, false), Put::tooLong);
    EXPECT_EQ(putSized(3000, 4000), Put::queued);
    EXPECT_EQ(queue.dropped(), 5u);
    ASSERT_NE(queue.dequeue(&length), nullptr);  // the 1000
    queue.setFrameBound(1000);                   // told before the sized key frame was decoded
    EXPECT_EQ(put(3000, false), Put::queued);
    ASSERT_NE(queue.dequeue(&length), nullptr);  // the sized key frame
    EXPECT_EQ(length, 4000);
    ASSERT_NE(queue.dequeue(&length), nullptr);
    ASSERT_NE(queue.dequeue(&length), nullptr);  // the last sized one
    queue.setFrameBound(2000);  // its stream's bound
    EXPECT_EQ(put(2001, false), Put::tooLong);
    EXPECT_EQ(put(2001, true), Put::tooLong);
    EXPECT_EQ(put(2000, true), Put::queued);
    EXPECT_EQ(queue.dropped(), 7u);
}

// A stream is taken up at a frame a decoder can start from: at its start,
// after a drop and after a reset (another channel). Parameter sets pass
// while the queue waits, and an intra picture right after them starts a
// group; one without them does not. The first frame queued after a drop
// comes out marked, so that the decoder knows frames were lost before it.
TEST(VideoFrameQueueTest, TheStreamIsTakenUpAtAnyStartAndTheFrameAfterALossIsMarked) {
    using K = video_packet_kind;
    using Put = VideoFrameQueue::Put;
    VideoFrameQueue queue(4, 16);  // holds 3
    const std::uint8_t bytes[32] = {};
    struct Step {
        K kind;
        Put put;
    };
    auto run = [&](std::initializer_list<Step> steps) {
        int i = 0;
        for (const Step& s : steps) {
            EXPECT_EQ(queue.enqueue(bytes, 32, s.kind), s.put) << "step " << i;
            ++i;
        }
    };
    auto marks = [&] {
        std::vector<bool> out;
        std::int64_t length = 0;
        bool afterLoss = false;
        while (queue.dequeue(&length, &afterLoss)) out.push_back(afterLoss);
        return out;
    };
    run({{K::depends, Put::skipped}, {K::parameters, Put::queued}, {K::intra, Put::queued},
         {K::depends, Put::queued}, {K::depends, Put::full}});
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, false}));
    run({{K::depends, Put::skipped}, {K::intra, Put::skipped}, {K::starts_group, Put::queued},
         {K::depends, Put::queued}});
    EXPECT_EQ(marks(), (std::vector<bool>{true, false}));
    queue.reset();
    run({{K::depends, Put::skipped}, {K::parameters, Put::queued}, {K::depends, Put::skipped},
         {K::starts_group, Put::queued}, {K::intra, Put::queued}});
    // A frame dropped between the sets and the start: the start is marked too.
    EXPECT_EQ(marks(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(queue.dropped(), 6u);
}

// The audio ring: pieces are kept only as far as a queue buffer plays them,
// so its slots never grow.
TEST(VideoFrameQueueTest, TheAudioRingKeepsNoMoreThanAPieceThatIsPlayed) {
    auto device = std::make_shared<os::ManualAudioDevice>();
    os::AudioDevice::setCurrent(device);
    {
        ZQAudioPlayer player(0, 16, 8000, 1);
        player.startWithEmptyDataSize(320);
        const std::int64_t before = player.audioData().heldBytes();
        std::vector<std::uint8_t> piece(1 << 20, 3);
        for (int i = 0; i < 250; ++i) player.enqueueData(piece.data(), static_cast<std::int64_t>(piece.size()));
        EXPECT_EQ(player.audioData().count(), ZQAudioPlayer::kMaxQueued + 1);
        EXPECT_EQ(player.audioData().heldBytes(), before);
        EXPECT_EQ(before, 300 * 4096);
        EXPECT_EQ(device->playOutput(4), 4);
        const auto played = device->played();
        ASSERT_EQ(played.size(), 3u * 320 + ZQAudioPlayer::kBufferBytes);
        EXPECT_EQ(played.back(), 3);
    }
    os::AudioDevice::setCurrent(nullptr);
}

}  // namespace
