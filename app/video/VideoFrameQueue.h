#pragma once
#include <atomic>
#include <cstdint>

#include "video/NSCycleBuffer.h"

// Received video frames on their way to the decoder: a ring of preallocated
// slots (one receiving thread at a time, one decoding thread). A frame that
// finds the ring full is dropped, and so is every frame after it up to the
// next key frame: a group of pictures reaches the decoder whole or not at
// all, so no picture is ever decoded against a reference it never got.
class VideoFrameQueue {
public:
    VideoFrameQueue(std::int64_t capacity, std::int64_t bytesPerSlot) : ring_(capacity, bytesPerSlot) {}

    // The device's key-frame type in the frame header.
    static bool isKeyFrame(int frameType) { return frameType == 1; }

    // False when the frame was dropped (ring full, or a group being skipped).
    bool enqueue(const std::uint8_t* data, std::int64_t length, bool keyFrame);
    // The oldest frame, or nullptr when empty; valid until the next dequeue.
    const std::uint8_t* dequeue(std::int64_t* length) { return ring_.dequeue(length); }
    std::int64_t count() const { return ring_.count(); }
    std::int64_t capacity() const { return ring_.capacity(); }
    // Frames dropped so far.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    NSCycleBuffer ring_;
    std::atomic<bool> skipping_{false};
    std::atomic<std::uint64_t> dropped_{0};
};
