#include "bas/callback_pool.h"

#include "bas/mem.h"

#include <cstring>
#include <mutex>

namespace bas::detail {

namespace {

constexpr int k_batch = 64;
constexpr int k_local_max = 2 * k_batch;
constexpr int k_shared_max = 64 * k_batch; // blocks kept in the shared stack

// Free blocks are kept as stacks of pointers, never linked through the blocks
// themselves: a block freed on another core is then not read before it is
// handed out, and a run of allocations does not chase one cold block after
// another (the clearing stores of several blocks can be in flight at once).
struct shared_stack {
    std::mutex lock;
    int count = 0;
    void* blocks[k_shared_max];
};

struct size_class {
    uint32_t size;
    shared_stack shared;
};

size_class g_classes[2] = {{k_pool_small, {}}, {k_pool_large, {}}};

struct local_cache {
    void* blocks[2][k_local_max];
    int count[2] = {0, 0};
    bool gone = false; // blocks freed after the thread's cache went are freed directly

    ~local_cache()
    {
        gone = true;
        for (int c = 0; c < 2; ++c)
            while (count[c] > 0)
                mem_free(blocks[c][--count[c]]);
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
    if (cache.count[c] == 0) {
        shared_stack& shared = g_classes[c].shared;
        std::lock_guard<std::mutex> guard(shared.lock);
        if (shared.count >= k_batch) {
            shared.count -= k_batch;
            std::memcpy(cache.blocks[c], shared.blocks + shared.count, sizeof(void*) * k_batch);
            cache.count[c] = k_batch;
        }
    }
    if (cache.count[c] == 0)
        return mem_zalloc(g_classes[c].size);
    void* b = cache.blocks[c][--cache.count[c]];
    std::memset(b, 0, g_classes[c].size);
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
    cache.blocks[c][cache.count[c]++] = p;
    if (cache.count[c] < k_local_max)
        return;
    // Hand one batch over: the oldest k_batch blocks; the most recently freed
    // stay here, where they are still in the cache.
    void** local = cache.blocks[c];
    cache.count[c] -= k_batch;
    shared_stack& shared = g_classes[c].shared;
    bool kept = false;
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        if (shared.count + k_batch <= k_shared_max) {
            std::memcpy(shared.blocks + shared.count, local, sizeof(void*) * k_batch);
            shared.count += k_batch;
            kept = true;
        }
    }
    if (!kept)
        for (int i = 0; i < k_batch; ++i)
            mem_free(local[i]);
    std::memmove(local, local + k_batch, sizeof(void*) * static_cast<size_t>(cache.count[c]));
}

} // namespace bas::detail
