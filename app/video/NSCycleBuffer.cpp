#include "video/NSCycleBuffer.h"

#include <algorithm>
#include <cstring>

NSCycleBuffer::NSCycleBuffer(std::int64_t capacity, std::int64_t bytesPerBuffer)
    : capacity_(std::max<std::int64_t>(capacity, 1)), m_array(static_cast<std::size_t>(capacity_)) {
    for (auto& slot : m_array) slot.bytes.reserve(static_cast<std::size_t>(std::max<std::int64_t>(bytesPerBuffer, 0)));
}

NSCycleBuffer::~NSCycleBuffer() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_array.clear();
}

bool NSCycleBuffer::enqueue(const void* bytes, std::int64_t dataBytesSize) {
    if (dataBytesSize < 0 || (dataBytesSize > 0 && !bytes)) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if ((rear + 1) % capacity_ == front) return false;
    Slot& slot = m_array[static_cast<std::size_t>(rear)];
    auto n = static_cast<std::size_t>(dataBytesSize);
    if (slot.bytes.size() < n) slot.bytes.resize(n);  // grows, never shrinks
    if (n) std::memcpy(slot.bytes.data(), bytes, n);
    slot.length = dataBytesSize;
    rear = (rear + 1) % capacity_;
    count_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

const std::uint8_t* NSCycleBuffer::dequeue(std::int64_t* length) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (rear == front) {
        if (length) *length = 0;
        return nullptr;
    }
    Slot& slot = m_array[static_cast<std::size_t>(front)];
    if (length) *length = slot.length;
    front = (front + 1) % capacity_;
    count_.fetch_sub(1, std::memory_order_relaxed);
    return slot.bytes.data();
}

void NSCycleBuffer::reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    rear = front = 0;
    count_.store(0, std::memory_order_relaxed);
}
