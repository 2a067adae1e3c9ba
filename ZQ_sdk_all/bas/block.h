#pragma once
// One link of a buffer's chain: a byte range of some memory (kind 0) or of a
// nested buffer (kind 1), with the function that lets the bytes go.

#include <cstdint>

struct block {
    enum : uint32_t { k_memory = 0, k_buffer = 1 };

    uint32_t kind;
    void* data;
    int32_t end;   // exclusive, counted from data (or the nested buffer's first byte)
    int32_t begin;
    void (*free_func)(void*);
    void* free_arg;
    block* next;

    int32_t length() const { return end - begin; }

    // A zeroed block with the six fields filled; null when memory runs out
    // (the free function is then not called: the caller still owns the bytes).
    static block* create(uint32_t kind, void* data, int32_t end, int32_t begin,
                         void (*free_func)(void*), void* free_arg);

    // Links b at the tail of the chain that starts at first (null: empty);
    // returns the chain's first block.
    static block* append(block* first, block* b);

    // Destroys the chain from b to the tail, calling each free function once.
    static void destroy(block* b);
};
