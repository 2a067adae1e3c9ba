#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// A ring of preallocated byte slots through which one thread hands byte
// blocks to another. Holds at most capacity - 1 blocks. A dequeued block's
// bytes stay valid until the consumer dequeues again.
class NSCycleBuffer {
public:
    NSCycleBuffer(std::int64_t capacity, std::int64_t bytesPerBuffer);
    ~NSCycleBuffer();
    NSCycleBuffer(const NSCycleBuffer&) = delete;
    NSCycleBuffer& operator=(const NSCycleBuffer&) = delete;

    // False when full (or a negative length); the block is then dropped.
    bool enqueue(const void* bytes, std::int64_t dataBytesSize);
    // The oldest block and its length, or nullptr and 0 when empty.
    const std::uint8_t* dequeue(std::int64_t* length);
    void reset();
    // Entries held; read without the lock (a hint).
    std::int64_t count() const { return count_.load(std::memory_order_relaxed); }
    std::int64_t capacity() const { return capacity_; }

private:
    struct Slot {
        std::vector<std::uint8_t> bytes;
        std::int64_t length = 0;
    };
    std::int64_t capacity_;
    std::vector<Slot> m_array;
    std::mutex m_lock;
    std::int64_t rear = 0;
    std::int64_t front = 0;
    std::atomic<std::int64_t> count_{0};
};
