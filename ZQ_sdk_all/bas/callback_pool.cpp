#include "bas/callback_pool.h"

#include "bas/mem.h"

#include <cstring>
#include <mutex>

namespace bas::detail {

namespace {

constexpr int k_batch = 64;
constexpr int k_local_max = 2 * k_batch;
constexpr int k_shared_max = 64; // batches kept in the shared list

struct free_block {
    free_block* next;
};

// A batch is a chain of k_batch blocks; the shared list chains batches
// through the second word of their first block.
struct shared_list {
    std::mutex lock;
    free_block* batches = nullptr;
    int count = 0;
};

struct size_class {
    uint32_t size;
    shared_list shared;
};

size_class g_classes[2] = {{k_pool_small, {}}, {k_pool_large, {}}};

free_block*& batch_next(free_block* b)
{
    return reinterpret_cast<free_block**>(b)[1];
}

struct local_cache {
    free_block* head[2] = {nullptr, nullptr};
    int count[2] = {0, 0};
    bool gone = false; // blocks freed after the thread's cache went are freed directly

    ~local_cache()
    {
        gone = true;
        for (int c = 0; c < 2; ++c) {
            while (free_block* b = head[c]) {
                head[c] = b->next;
                mem_free(b);
            }
        }
    }
};

thread_local local_cache t_cache;

#if defined(__SANITIZE_ADDRESS__)
#define ZQ_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_POOL_OFF 1
#endif
#endif

int class_of(uint32_t n)
{
#ifdef ZQ_POOL_OFF
    return -1; // AddressSanitizer sees every block's life
#endif
    if (n <= k_pool_small)
        return 0;
    if (n <= k_pool_large)
        return 1;
    return -1;
}

} // namespace

void* callback_pool_zalloc(uint32_t n)
{
    int c = class_of(n);
    if (c < 0)
        return mem_zalloc(n);
    local_cache& cache = t_cache;
    if (!cache.head[c]) {
        shared_list& shared = g_classes[c].shared;
        std::lock_guard<std::mutex> guard(shared.lock);
        if (free_block* batch = shared.batches) {
            shared.batches = batch_next(batch);
            --shared.count;
            cache.head[c] = batch;
            cache.count[c] = k_batch;
        }
    }
    free_block* b = cache.head[c];
    if (!b)
        return mem_zalloc(g_classes[c].size);
    cache.head[c] = b->next;
    --cache.count[c];
    std::memset(static_cast<void*>(b), 0, g_classes[c].size);
    return b;
}

void callback_pool_free(void* p, uint32_t n)
{
    if (!p)
        return;
    int c = class_of(n);
    if (c < 0) {
        mem_free(p);
        return;
    }
    local_cache& cache = t_cache;
    if (cache.gone) {
        mem_free(p);
        return;
    }
    auto* b = static_cast<free_block*>(p);
    b->next = cache.head[c];
    cache.head[c] = b;
    if (++cache.count[c] < k_local_max)
        return;
    // Hand one batch over: the first k_batch blocks of the local chain.
    free_block* batch = cache.head[c];
    free_block* last = batch;
    for (int i = 1; i < k_batch; ++i)
        last = last->next;
    cache.head[c] = last->next;
    last->next = nullptr;
    cache.count[c] -= k_batch;
    shared_list& shared = g_classes[c].shared;
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        if (shared.count < k_shared_max) {
            batch_next(batch) = shared.batches;
            shared.batches = batch;
            ++shared.count;
            return;
        }
    }
    while (batch) {
        free_block* next = batch->next;
        mem_free(batch);
        batch = next;
    }
}

} // namespace bas::detail
