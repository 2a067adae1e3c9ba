/*
 * Makes, links and tears down the blocks that a buffer chains together. Blocks come from the
 * callback pool and go back to it with the same size. The bytes themselves are never touched here:
 * destroy only hands free_arg to free_func.
 */
#include "bas/block.h"

#include "bas/callback_pool.h"
#include "bas/mem.h"

block* block::create(uint32_t kind, void* data, int32_t end, int32_t begin,
                     void (*free_func)(void*), void* free_arg)
{
    // Blocks come and go with every message: from the thread-cached pool.
    auto* b = static_cast<block*>(bas::detail::callback_pool_zalloc(sizeof(block)));
    if (!b)
        return nullptr;
    // next is not set here; the zeroed memory leaves it null, so a new block can end a chain as it
    // is.
    b->kind = kind;
    b->data = data;
    b->end = end;
    b->begin = begin;
    b->free_func = free_func;
    b->free_arg = free_arg;
    return b;
}

block* block::append(block* first, block* b)
{
    if (!first)
        return b;
    block* tail = first;
    while (tail->next)
        tail = tail->next;
    tail->next = b;
    return first;
}

void block::destroy(block* b)
{
    while (b) {
        // next must be read before the block returns to the pool.
        block* next = b->next;
        if (b->free_func)
            b->free_func(b->free_arg);
        bas::detail::callback_pool_free(b, sizeof(block));
        b = next;
    }
}
