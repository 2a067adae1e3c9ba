#pragma once
// The library's reference-counted chained byte buffer: a chain of blocks, each
// naming bytes of some memory or of another buffer, so that a message is
// assembled from its pieces without copying them. Only retain and release
// may run on several threads at once; a buffer is built by one thread and
// not appended to once it was handed on.

#include "bas/block.h"

#include <cstdint>

class buffer {
public:
    // A new empty buffer with one reference; null when memory runs out.
    static buffer* create();
    static buffer* i_create();

    // A buffer of one block that owns p (from the library's allocation
    // functions, freed with mem_free when the buffer goes). Null when memory
    // runs out; p is then freed too, so the caller never leaks it.
    static buffer* create_pointer_wrapper(void* p, int32_t n);

    // Appending answers false when the block could not be made (memory
    // exhausted, negative length, or the total would pass 2 GiB); the buffer
    // is then unchanged and append_ptr_ex has not taken the bytes over.
    bool append_ptr(void* p, int32_t n);
    bool append_ptr_ex(void* p, int32_t n, int32_t offset, void (*f)(void*), void* arg);
    // Nests b (taking one reference on it); its bytes at this moment count.
    bool append_buf(buffer* b);
    // As append_buf, taking over the caller's reference instead of a new one
    // (the caller keeps it when false).
    bool append_buf_adopt(buffer* b);

    int64_t retain();
    int64_t release();
    static void s_release(void* b);
    static void i_destroy(buffer* b);

    int32_t length() const { return length_; }
    int32_t head_offset() const { return head_offset_; }
    block* first() const { return first_; }
    int64_t x_count() const;

    // Test seam: the next n calls of create (and of create_pointer_wrapper)
    // fail as if memory had run out.
    static void x_fail_next_creates(int n);

    // Made by create only; destroyed by the last release.
    buffer() = default;
    ~buffer() = default;
    buffer(const buffer&) = delete;
    buffer& operator=(const buffer&) = delete;

private:
    bool i_append(block* b);

    int64_t ref_count_ = 1;
    int32_t head_offset_ = 0;
    int32_t length_ = 0;
    block* first_ = nullptr;
    block* last_ = nullptr; // tail of the chain, so an append does not walk it
};
