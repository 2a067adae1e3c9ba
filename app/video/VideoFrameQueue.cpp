/*
 * Decides for each incoming frame whether it enters the ring, and numbers those that do, so that
 * the receiving and decoding threads can tell which size limit is current without a lock. enqueue
 * settles length and group state before it touches the ring. dequeue counts what leaves, and
 * setFrameBound stamps the decoder's limit with that count, which enqueue compares with the number
 * of the last queued frame that declared a size.
 */
#include "video/VideoFrameQueue.h"

VideoFrameQueue::Put VideoFrameQueue::enqueue(const std::uint8_t* data, std::int64_t length,
                                              const video_packet_info& info) {
    if (length <= 0) return Put::skipped;  // nothing to decode
    // A key frame starts a group that needs nothing before it.
    const bool sets = info.kind == video_packet_kind::parameters;
    // The exchange reads whether the previous frame was parameter sets alone and records this one
    // in the same step. It runs before any drop is decided, so dropped frames count as
    // predecessors too; empty ones do not.
    const bool keyFrame = video_packet_starts(info.kind, setsBefore_.exchange(sets, std::memory_order_relaxed));
    if (keyFrame) skipping_.store(false, std::memory_order_relaxed);
    // One 64-bit load keeps the bound and its frame number from the same setFrameBound call.
    const std::uint64_t told = bound_.load(std::memory_order_acquire);
    // The signed difference below survives wrap-around of the 32-bit numbers: after 2 and lastKey_
    // 0xFFFFFFFF give 3, so the bound holds; after 4 and lastKey_ 5 give -1, so declared_ is used.
    const auto bound = static_cast<std::uint32_t>(told >> 32), after = static_cast<std::uint32_t>(told);
    // Sets the decoder refuses leave the bound to it.
    const bool declares = info.sequences != video_packet_info::sets::none;
    const std::uint32_t own = info.sequences == video_packet_info::sets::shape
                                  ? info.shape_bytes
                                  : static_cast<std::uint32_t>(codec_video_t::k_max_packet_bytes);
    // The decoder's bound holds once it has seen the last frame that
    // declared a size; before, what that frame declared.
    const std::uint32_t limit =
        declares ? own
        : bound != 0 && static_cast<std::int32_t>(after - lastKey_.load(std::memory_order_relaxed)) >= 0
            ? bound
            : declared_.load(std::memory_order_relaxed);
    const bool tooLong = length > ring_.maxBlockBytes() || (limit != 0 && length > static_cast<std::int64_t>(limit));
    // Put::full is provisional here: it means nothing rules the frame out yet, and it is the
    // answer only if the ring then refuses.
    Put put = tooLong                                               ? Put::tooLong
              : skipping_.load(std::memory_order_relaxed) && !sets ? Put::skipped
                                                                    : Put::full;
    // The loss mark is taken only when the ring is tried; if the ring refuses, it is set again
    // below.
    if (put == Put::full && ring_.enqueue(data, length, lost_.exchange(false, std::memory_order_relaxed))) {
        const std::uint32_t number = queued_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (declares) {
            lastKey_.store(number, std::memory_order_relaxed);
            declared_.store(own, std::memory_order_relaxed);
        }
        return Put::queued;
    }
    skipping_.store(true, std::memory_order_relaxed);
    lost_.store(true, std::memory_order_relaxed);
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return put;
}

const std::uint8_t* VideoFrameQueue::dequeue(std::int64_t* length, bool* afterLoss) {
    std::uint8_t mark = 0;
    const std::uint8_t* frame = ring_.dequeue(length, &mark);
    if (afterLoss) *afterLoss = mark != 0;
    // An empty ring leaves the count alone, so taken_ stays the number of the last frame handed
    // out.
    if (frame) ++taken_;
    return frame;
}

void VideoFrameQueue::setFrameBound(std::uint32_t bytes) {
    bound_.store(static_cast<std::uint64_t>(bytes) << 32 | taken_, std::memory_order_release);
}

void VideoFrameQueue::reset() {
    ring_.reset();
    // The same state as after a drop, so the new stream waits for a group start. dropped_ is not
    // cleared and counts across streams.
    skipping_.store(true, std::memory_order_relaxed);
    setsBefore_.store(false, std::memory_order_relaxed);
    lost_.store(true, std::memory_order_relaxed);
    queued_.store(0, std::memory_order_relaxed);
    lastKey_.store(0, std::memory_order_relaxed);
    declared_.store(0, std::memory_order_relaxed);
    taken_ = 0;
    bound_.store(0, std::memory_order_release);
}
