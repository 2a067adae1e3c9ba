#include "video/VideoFrameQueue.h"

bool VideoFrameQueue::enqueue(const std::uint8_t* data, std::int64_t length, bool keyFrame) {
    // A key frame starts a group that needs nothing before it.
    if (keyFrame) skipping_.store(false, std::memory_order_relaxed);
    if (!skipping_.load(std::memory_order_relaxed) && ring_.enqueue(data, length)) return true;
    skipping_.store(true, std::memory_order_relaxed);
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
}
