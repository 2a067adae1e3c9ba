/*
 * Builds a message as a chain of blocks and ends it by reference count. The append functions check
 * the new total against INT32_MAX and then go through i_append, which links the block and adds its
 * length. The last release destroys the chain; a nested buffer's block has s_release as its free
 * function, so dropping the outer buffer also gives back its reference on the nested one.
 */
#include "bas/buffer.h"

#include "bas/bas_atomic.h"
#include "bas/callback_pool.h"
#include "bas/mem.h"

#include <climits>
#include <new>

namespace {
int g_fail_creates = 0;
}

void buffer::x_fail_next_creates(int n)
{
    __atomic_store_n(&g_fail_creates, n, __ATOMIC_RELEASE);
}

buffer* buffer::create()
{
    return i_create();
}

buffer* buffer::i_create()
{
    int left = __atomic_load_n(&g_fail_creates, __ATOMIC_ACQUIRE);
    while (left > 0) {
        // A failed exchange reloads left. When two threads race for a count of 1, one returns null
        // and the other sees 0, leaves the loop and allocates.
        if (__atomic_compare_exchange_n(&g_fail_creates, &left, left - 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            return nullptr;
    }
    void* p = bas::detail::callback_pool_zalloc(sizeof(buffer)); // as its blocks
    return p ? ::new (p) buffer() : nullptr;
}

buffer* buffer::create_pointer_wrapper(void* p, int32_t n)
{
    buffer* b = create();
    if (!b) {
        mem_free(p);
        return nullptr;
    }
    // A failed append has not taken p over, so releasing b alone would leak it.
    if (!b->append_ptr_ex(p, n, 0, &mem_free, p)) {
        mem_free(p);
        b->release();
        return nullptr;
    }
    return b;
}

bool buffer::i_append(block* b)
{
    // The append functions pass the result of block::create on unchecked; a null stops here,
    // before the chain or length_ changes.
    if (!b)
        return false;
    if (last_)
        last_->next = b;
    else
        first_ = b;
    last_ = b;
    length_ += b->length();
    return true;
}

bool buffer::append_ptr(void* p, int32_t n)
{
    if (n < 0 || n > INT32_MAX - length_)
        return false;
    return i_append(block::create(block::k_memory, p, n, 0, nullptr, nullptr));
}

bool buffer::append_ptr_ex(void* p, int32_t n, int32_t offset, void (*f)(void*), void* arg)
{
    // Written as subtractions so that the checks cannot overflow themselves. With offset 16 and n
    // 100 the block runs from 16 to 116 and adds 100 to length_.
    if (n < 0 || offset < 0 || n > INT32_MAX - offset || n > INT32_MAX - length_)
        return false;
    return i_append(block::create(block::k_memory, p, n + offset, offset, f, arg ? arg : p));
}

bool buffer::append_buf(buffer* b)
{
    // A buffer nested in itself would hold its own reference and never reach zero.
    if (!b || b == this || b->length_ > INT32_MAX - length_)
        return false;
    if (!i_append(block::create(block::k_buffer, b, b->length_, 0, &buffer::s_release, b)))
        return false;
    // Taken only once the block is linked, so a failed append has no reference to undo.
    b->retain();
    return true;
}

bool buffer::append_buf_adopt(buffer* b)
{
    if (!b || b == this || b->length_ > INT32_MAX - length_)
        return false;
    // No retain: the block's s_release later gives back the reference the caller brought.
    return i_append(block::create(block::k_buffer, b, b->length_, 0, &buffer::s_release, b));
}

int64_t buffer::retain()
{
    return atomic_increment(&ref_count_);
}

int64_t buffer::release()
{
    int64_t left = atomic_decrement(&ref_count_);
    if (left > 0)
        return left;
    if (first_)
        block::destroy(first_);
    first_ = nullptr;
    last_ = nullptr;
    i_destroy(this);
    return 0;
}

void buffer::s_release(void* b)
{
    if (b)
        static_cast<buffer*>(b)->release();
}

void buffer::i_destroy(buffer* b)
{
    if (!b)
        return;
    b->~buffer();
    bas::detail::callback_pool_free(b, sizeof(buffer));
}

int64_t buffer::x_count() const
{
    return atomic_load(&ref_count_);
}
