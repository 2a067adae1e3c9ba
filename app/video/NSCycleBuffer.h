#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A ring of preallocated byte slots through which one thread hands byte
// blocks to another. Holds at most capacity - 1 blocks. A dequeued block's
// bytes stay valid until the consumer dequeues again.
//
// Its storage is bounded: a block longer than maxBlockBytes is refused, and
// the slots together hold at most maxHeldBytes (the slots' initial bytes
// count against it too). A slot grows to the block written into it; one
// that grew far past the blocks usually written gives the excess back when
// it is written again, and slots no block waits in give theirs back when a
// block would take the ring past its bound; a big one no block waits in
// gives its back once the blocks of late are far shorter. Only slots whose
// block has been taken give bytes back: a waiting block, and the one the
// consumer took last, are never touched. A block that still does not fit
// is refused, as when the ring is full: the producer never waits.
class NSCycleBuffer {
public:
    // Defaults: blocks up to 16 MiB, and 32 MiB held beyond the initial slots.
    static constexpr std::int64_t kDefaultMaxBlockBytes = std::int64_t(16) << 20;
    static constexpr std::int64_t kDefaultExtraHeldBytes = std::int64_t(32) << 20;
    // A slot that grew past this gives its bytes back, when no block waits
    // in it, once the blocks of late are less than a quarter of it.
    static constexpr std::int64_t kBigSlotBytes = std::int64_t(1) << 20;

    NSCycleBuffer(std::int64_t capacity, std::int64_t bytesPerBuffer, std::int64_t maxBlockBytes = -1,
                  std::int64_t maxHeldBytes = -1);
    ~NSCycleBuffer();
    NSCycleBuffer(const NSCycleBuffer&) = delete;
    NSCycleBuffer& operator=(const NSCycleBuffer&) = delete;

    // False when full, when the block is longer than the ring takes or would
    // take the ring past its bound (or a negative length); it is then dropped.
    bool enqueue(const void* bytes, std::int64_t dataBytesSize) { return enqueue(bytes, dataBytesSize, 0); }
    // The same, with a mark that comes out with the block.
    bool enqueue(const void* bytes, std::int64_t dataBytesSize, std::uint8_t mark);
    // The oldest block and its length (and mark), or nullptr and 0 when empty.
    const std::uint8_t* dequeue(std::int64_t* length, std::uint8_t* mark = nullptr);
    // Empties the ring; its slots give back what they grew by (the consumer
    // is done with the block it took last).
    void reset();
    // Entries held; read without the lock (a hint).
    std::int64_t count() const { return count_.load(std::memory_order_relaxed); }
    std::int64_t capacity() const { return capacity_; }
    std::int64_t maxBlockBytes() const { return maxBlock_; }
    std::int64_t maxHeldBytes() const { return maxHeld_; }
    // Bytes of storage the slots hold now.
    std::int64_t heldBytes();

private:
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::int64_t size = 0;  // bytes allocated
        std::int64_t length = 0;
        std::uint8_t mark = 0;
    };
    // Gives a slot `size` bytes of fresh storage (0: none); false when they cannot be had.
    bool resize(Slot& slot, std::int64_t size);
    // The slots whose block has been taken, other than the consumer's last
    // and (unless withRear) the one the next block is written to, go back to
    // their initial bytes when they hold more than `above`.
    void releaseIdle(std::int64_t above, bool withRear);
    // Stores a block (m_lock held): false when the ring is full or the block
    // would take it past its bound.
    bool put(const void* bytes, std::int64_t n, std::uint8_t mark);

    std::int64_t capacity_;
    std::int64_t initial_;   // bytes a slot starts with
    std::int64_t maxBlock_;
    std::int64_t maxHeld_;
    std::vector<Slot> m_array;
    std::mutex m_lock;
    std::int64_t rear = 0;
    std::int64_t front = 0;
    std::int64_t held_ = 0;     // sum of the slots' sizes
    std::int64_t usual_ = 0;    // running mean of the block lengths written
    std::int64_t recent_ = 0;   // the longest block of late, forgetting 1/8 a block
    int big_ = 0;               // slots holding more than kBigSlotBytes
    std::atomic<std::int64_t> count_{0};
};
