#include "bas/block.h"

#include "bas/mem.h"

block* block::create(uint32_t kind, void* data, int32_t end, int32_t begin,
                     void (*free_func)(void*), void* free_arg)
{
    block* b = mem_typed_zalloc<block>();
    if (!b)
        return nullptr;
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
        block* next = b->next;
        if (b->free_func)
            b->free_func(b->free_arg);
        mem_free(b);
        b = next;
    }
}
