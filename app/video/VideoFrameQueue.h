#pragma once
#include <atomic>
#include <cstdint>

#include "codec/codec_video_t.h"
#include "video/NSCycleBuffer.h"

// Received video frames on their way to the decoder: a ring of preallocated
// slots (one receiving thread at a time, one decoding thread). A frame that
// finds the ring full, or that would take it past its byte bound, is
// dropped, and so is every frame after it up to the next one a decoder can
// start from: a group of pictures reaches the decoder whole or not at all,
// so no picture is ever decoded against a reference it never got. A new
// stream (at first, after reset) is taken up the same way. Which frames
// start a group their own bytes say (video_packet_read), not the type in
// their header: cameras type every frame 0, 1 or 2 alike. The first frame
// queued after a drop comes out marked, so that the decoder knows frames
// were lost before it. The receiving thread never waits for the decoding
// one: the video stays at most a ring behind.
//
// A frame longer than the decoder would take is dropped the same way before
// it costs the ring anything, key frames as well: a frame whose own sequence
// parameter sets declare a picture must fit what codes a picture of that
// size; once the decoder has told the largest frame of its stream
// (setFrameBound) after the last such frame, any other frame must fit that;
// before, what the last such frame declared.
class VideoFrameQueue {
public:
    // The slots hold at most this much beyond their initial bytes.
    static constexpr std::int64_t kExtraHeldBytes = std::int64_t(32) << 20;

    VideoFrameQueue(std::int64_t capacity, std::int64_t bytesPerSlot)
        : ring_(capacity, bytesPerSlot, -1, capacity * bytesPerSlot + kExtraHeldBytes) {}

    // Every frame starts with the device's frame header; the H.264 data
    // follows it.
    static constexpr std::int64_t kHeaderBytes = 16;
    // What the frame's data (past its header) says of it.
    static video_packet_info readOf(const std::uint8_t* frame, std::int64_t length) {
        return length > kHeaderBytes ? video_packet_read(frame + kHeaderBytes, std::size_t(length - kHeaderBytes))
                                     : video_packet_info{};
    }

    enum class Put {
        queued,
        full,      // the ring was full, or at its byte bound
        tooLong,   // longer than the ring or the decoder takes
        skipped,   // the rest of a group a frame was dropped from
    };
    // Anything but queued: the frame was dropped. While the queue waits for
    // a group to start, parameter sets alone pass (they refer to nothing)
    // and the wait goes on.
    Put enqueue(const std::uint8_t* data, std::int64_t length, const video_packet_info& info);
    Put enqueue(const std::uint8_t* data, std::int64_t length, video_packet_kind kind) {
        video_packet_info info;
        info.kind = kind;
        return enqueue(data, length, info);
    }
    Put enqueue(const std::uint8_t* data, std::int64_t length, bool startsGroup) {
        return enqueue(data, length, startsGroup ? video_packet_kind::starts_group : video_packet_kind::depends);
    }
    // The queue waits for a frame that starts a group (a drop since the last one).
    bool waitingForGroup() const { return skipping_.load(std::memory_order_relaxed); }
    // The oldest frame, or nullptr when empty; valid until the next dequeue.
    // `afterLoss`: frames were dropped just before it (or it is a stream's first).
    const std::uint8_t* dequeue(std::int64_t* length, bool* afterLoss = nullptr);
    // Decoding thread, after decoding the frame dequeued last: the longest
    // frame the decoder takes now (0: no bound).
    void setFrameBound(std::uint32_t bytes);
    // Empties the queue for another stream (no frame arriving, the decoding
    // thread held off): what was queued and the decoder's bound go.
    void reset();
    std::int64_t count() const { return ring_.count(); }
    std::int64_t capacity() const { return ring_.capacity(); }
    // Bytes of storage the ring holds.
    std::int64_t heldBytes() { return ring_.heldBytes(); }
    // Frames dropped so far.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // Frames queued (receiving thread) and taken (decoding thread) since the
    // last reset, numbered from 1: the frame dequeued last is number taken().
    std::uint32_t queued() const { return queued_.load(std::memory_order_relaxed); }
    std::uint32_t taken() const { return taken_; }

private:
    NSCycleBuffer ring_;
    std::atomic<bool> skipping_{true};
    // Receiving thread: the last frame was parameter sets alone; a frame was
    // dropped since the last one queued.
    std::atomic<bool> setsBefore_{false};
    std::atomic<bool> lost_{true};
    std::atomic<std::uint64_t> dropped_{0};
    // Frames queued and taken, numbered from 1 (low 32 bits).
    std::atomic<std::uint32_t> queued_{0};   // receiving thread
    // Receiving thread: the number of the last frame queued that declared a
    // picture size, and the longest frame that size takes.
    std::atomic<std::uint32_t> lastKey_{0};
    std::atomic<std::uint32_t> declared_{0};
    std::uint32_t taken_ = 0;                // decoding thread
    // The decoder's bound (high 32 bits) and the number of the frame after
    // whose decoding it was told (low 32 bits).
    std::atomic<std::uint64_t> bound_{0};
};
