#include "video/NSCycleBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// Slots grow in whole pages, so blocks of nearby lengths reuse the storage.
constexpr std::int64_t kGrain = 4096;
std::int64_t roundUp(std::int64_t n) { return (n + kGrain - 1) / kGrain * kGrain; }
}  // namespace

NSCycleBuffer::NSCycleBuffer(std::int64_t capacity, std::int64_t bytesPerBuffer, std::int64_t maxBlockBytes,
                             std::int64_t maxHeldBytes)
    : capacity_(std::max<std::int64_t>(capacity, 1)),
      initial_(std::max<std::int64_t>(bytesPerBuffer, 0)),
      maxBlock_(maxBlockBytes < 0 ? kDefaultMaxBlockBytes : maxBlockBytes),
      maxHeld_(std::max(maxHeldBytes < 0 ? capacity_ * initial_ + kDefaultExtraHeldBytes : maxHeldBytes,
                        capacity_ * initial_)),
      m_array(static_cast<std::size_t>(capacity_)),
      usual_(initial_) {
    for (auto& slot : m_array) resize(slot, initial_);
}

NSCycleBuffer::~NSCycleBuffer() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_array.clear();
}

bool NSCycleBuffer::resize(Slot& slot, std::int64_t size) {
    std::unique_ptr<std::uint8_t[]> bytes;
    if (size > 0) {
        bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
        if (!bytes) return false;
    }
    held_ += size - slot.size;
    big_ += int(size > kBigSlotBytes) - int(slot.size > kBigSlotBytes);
    slot.bytes = std::move(bytes);
    slot.size = size;
    return true;
}

void NSCycleBuffer::releaseIdle(std::int64_t above, bool withRear) {
    // Blocks wait in [front, rear); the consumer may still read the slot
    // before front, the one it took last. The slots from rear up to that
    // one hold no block (none when the ring is full: rear is that slot).
    const std::int64_t taken = (front + capacity_ - 1) % capacity_;
    std::int64_t i = rear;
    if (!withRear && i != taken) i = (i + 1) % capacity_;
    for (; i != taken; i = (i + 1) % capacity_) {
        Slot& slot = m_array[static_cast<std::size_t>(i)];
        if (slot.size > above) resize(slot, initial_);
    }
}

bool NSCycleBuffer::put(const void* bytes, std::int64_t n, std::uint8_t mark) {
    if ((rear + 1) % capacity_ == front) return false;
    usual_ += (n - usual_) / 8;
    Slot& slot = m_array[static_cast<std::size_t>(rear)];
    if (slot.size < n) {
        std::int64_t size = std::min(roundUp(n), std::max(maxBlock_, n));
        if (held_ - slot.size + size > maxHeld_) {
            releaseIdle(initial_, false);
            if (held_ - slot.size + size > maxHeld_) size = n;
            if (held_ - slot.size + n > maxHeld_) return false;
        }
        // The old bytes go first: the slot never holds both.
        resize(slot, 0);
        if (!resize(slot, size)) return false;
    } else if (slot.size > initial_ && n <= slot.size / 2 && slot.size > 4 * std::max(usual_, initial_)) {
        // Far past what the blocks usually need: give the excess back.
        resize(slot, 0);
        if (!resize(slot, std::max(roundUp(n), initial_))) return false;
    }
    if (n) std::memcpy(slot.bytes.get(), bytes, static_cast<std::size_t>(n));
    slot.length = n;
    slot.mark = mark;
    rear = (rear + 1) % capacity_;
    count_.fetch_add(1, std::memory_order_relaxed);
    // A big slot whose block has been taken gives its bytes back once the
    // blocks of late are far shorter, not only when its turn to be written
    // comes.
    recent_ = std::max(n, recent_ - recent_ / 8);
    if (big_ > 0) releaseIdle(std::max(kBigSlotBytes, 4 * recent_), true);
    return true;
}

bool NSCycleBuffer::enqueue(const void* bytes, std::int64_t dataBytesSize, std::uint8_t mark) {
    if (dataBytesSize < 0 || (dataBytesSize > 0 && !bytes) || dataBytesSize > maxBlock_) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    return put(bytes, dataBytesSize, mark);
}

const std::uint8_t* NSCycleBuffer::dequeue(std::int64_t* length, std::uint8_t* mark) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (mark) *mark = 0;
    if (rear == front) {
        if (length) *length = 0;
        return nullptr;
    }
    Slot& slot = m_array[static_cast<std::size_t>(front)];
    if (length) *length = slot.length;
    if (mark) *mark = slot.mark;
    front = (front + 1) % capacity_;
    count_.fetch_sub(1, std::memory_order_relaxed);
    return slot.bytes.get();
}

void NSCycleBuffer::reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    rear = front = 0;
    count_.store(0, std::memory_order_relaxed);
    // No block waits: every slot gives back what it grew by.
    for (Slot& slot : m_array)
        if (slot.size > initial_) resize(slot, initial_);
    usual_ = initial_;
    recent_ = 0;
}

std::int64_t NSCycleBuffer::heldBytes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return held_;
}
