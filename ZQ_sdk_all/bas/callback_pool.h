#pragma once
// Blocks for callback_m objects and posted handlers. Callbacks are made on one thread and freed on
// another (an emission is made by its emitter and released on the strand), so
// each thread keeps a small cache and hands surplus blocks over in batches
// through one shared list; a batch costs one lock.

#include <cstddef>
#include <cstdint>
#include <new>

namespace bas::detail {

constexpr uint32_t k_pool_small = 96;
constexpr uint32_t k_pool_large = 192;

// A cleared block of at least n bytes; null on failure.
void* callback_pool_zalloc(uint32_t n);
// Gives back a block of callback_pool_zalloc(n) with the same n.
void callback_pool_free(void* p, uint32_t n);

// An allocator over the same blocks, for the handlers the library posts to its
// I/O service: they too are made on the posting thread and freed on a service
// thread. Larger requests go to the heap.
template <class T>
struct pool_allocator {
    using value_type = T;

    pool_allocator() noexcept = default;
    template <class U>
    pool_allocator(const pool_allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        void* p = n <= UINT32_MAX / sizeof(T) ? callback_pool_zalloc(static_cast<uint32_t>(n * sizeof(T)))
                                              : nullptr;
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept { callback_pool_free(p, static_cast<uint32_t>(n * sizeof(T))); }

    template <class U>
    bool operator==(const pool_allocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const pool_allocator<U>&) const noexcept
    {
        return false;
    }
};

} // namespace bas::detail
