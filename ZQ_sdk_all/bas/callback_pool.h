#pragma once
// Blocks for callback_m objects. Callbacks are made on one thread and freed on
// another (an emission is made by its emitter and released on the strand), so
// each thread keeps a small cache and hands surplus blocks over in batches
// through one shared list; a batch costs one lock.

#include <cstdint>

namespace bas::detail {

constexpr uint32_t k_pool_small = 96;
constexpr uint32_t k_pool_large = 192;

// A cleared block of at least n bytes; null on failure.
void* callback_pool_zalloc(uint32_t n);
// Gives back a block of callback_pool_zalloc(n) with the same n.
void callback_pool_free(void* p, uint32_t n);

} // namespace bas::detail
