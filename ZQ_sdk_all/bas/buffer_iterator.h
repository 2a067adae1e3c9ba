#pragma once
// Walks a buffer's bytes in order as contiguous runs, descending into nested
// buffers. Takes no reference: the caller keeps the buffer alive. Belongs to
// the thread that made it.

#include "bas/buffer.h"

#include <cstdint>

class buffer_iterator {
public:
    buffer_iterator(buffer* b, int32_t offset);
    ~buffer_iterator();
    buffer_iterator(const buffer_iterator&) = delete;
    buffer_iterator& operator=(const buffer_iterator&) = delete;

    // The contiguous run at the position (start and length up to the end of
    // its block); null and 0 at the end of the buffer. Either may be null.
    void peek_data(void** data, int32_t* n);
    // Moves by n (negative steps back), clamped to [0, length].
    void advance(int32_t n);
    bool is_end_of_buffer() const;
    int32_t position() const { return position_; }

private:
    void i_locate();
    void i_locate_from_start();
    bool i_push(block* parent);

    buffer* buf_;
    int32_t position_;
    block* current_ = nullptr;
    int32_t block_offset_ = 0;
    block** parents_;
    int32_t depth_ = 0;
    int32_t capacity_;
    block* inline_parents_[8];
};

// Calls f(data, n) for each contiguous run of b from byte offset on, in order.
template <class F>
void for_each_run(buffer* b, int32_t offset, F&& f)
{
    if (!b)
        return;
    buffer_iterator it(b, offset);
    for (;;) {
        void* p = nullptr;
        int32_t n = 0;
        it.peek_data(&p, &n);
        if (!p)
            return;
        f(p, n);
        it.advance(n);
    }
}
