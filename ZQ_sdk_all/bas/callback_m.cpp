/*
 * Keeps the shared state behind the typed callbacks: a reference count for the memory and a
 * separate state word for the target. A call is bracketed by callback_m_enter and
 * callback_m_leave. A reset disarms the callback at once, but the target is freed only when no
 * call is inside it, by whichever of reset and leave finds the call count at zero. The last
 * release frees a target that is still bound, lets the strand go and returns the memory.
 */
#include "bas/callback_m.h"

#include "bas/bas_atomic.h"
#include "bas/callback_pool.h"
#include "bas/mem.h"

#include <new>

void strand_module_register();

namespace {

// Callbacks post to strands: linking this unit links the strand module.
int g_strand_module = _autorun_help_get_result_(strand_module_register);

// The two low bits of state are flags and the rest counts calls in steps of 4, so a value below
// k_one_call means that no call is in progress.
constexpr uint32_t k_disarmed = 1u;
constexpr uint32_t k_dropped = 2u;
constexpr uint32_t k_one_call = 4u;

void drop_target(callback_m* cb)
{
    // A reset and a leaving call can both arrive here. The atomic or lets just the first one
    // through, so the free function runs once.
    uint32_t before = __atomic_fetch_or(&cb->state, k_dropped, __ATOMIC_ACQ_REL);
    if (before & k_dropped)
        return;
    void (*free_fn)(void*) = cb->free;
    cb->call = nullptr;
    cb->free = nullptr;
    if (free_fn)
        free_fn(cb->payload);
}

} // namespace

callback_m* callback_m_create()
{
    return callback_m_create_ex(sizeof(callback_m::payload));
}

callback_m* callback_m_create_ex(uint32_t payload_size)
{
    // A smaller request still gets the built-in payload, which also keeps the subtraction from
    // wrapping.
    uint32_t extra = payload_size > sizeof(callback_m::payload)
                         ? payload_size - static_cast<uint32_t>(sizeof(callback_m::payload))
                         : 0;
    uint32_t size = static_cast<uint32_t>(sizeof(callback_m)) + extra;
    void* p = bas::detail::callback_pool_zalloc(size);
    if (!p)
        return nullptr;
    callback_m* cb = ::new (p) callback_m();
    cb->count = 1;
    cb->size = size;
    return cb;
}

int64_t callback_m_retain(callback_m* cb)
{
    return atomic_increment(&cb->count);
}

int64_t callback_m_release(callback_m* cb)
{
    int64_t left = atomic_decrement(&cb->count);
    if (left == 0) {
        // The last holder: no call can be in progress any more, so the target
        // is dropped without further atomics (unless a reset dropped it).
        uint32_t state = __atomic_load_n(&cb->state, __ATOMIC_ACQUIRE);
        if (!(state & k_dropped) && cb->free)
            cb->free(cb->payload);
        callback_m_clear_strand(cb);
        // Read before the destructor runs; the pool must get back the size that was allocated,
        // extra payload included.
        uint32_t size = cb->size;
        cb->~callback_m();
        bas::detail::callback_pool_free(cb, size);
    }
    return left;
}

// Binding a target arms the callback again; only its single owner does this,
// while it builds the callback.
void callback_m_set_func(callback_m* cb, void (*call)())
{
    cb->call = call;
    // Stored after call, and set_funcs sets free earlier still, so a thread that reads this 0 with
    // acquire ordering sees both.
    __atomic_store_n(&cb->state, 0u, __ATOMIC_RELEASE);
}

void callback_m_set_free_func(callback_m* cb, void (*free)(void*))
{
    cb->free = free;
}

void (*callback_m_get_func(callback_m* cb))()
{
    if (__atomic_load_n(&cb->state, __ATOMIC_ACQUIRE) & k_disarmed)
        return nullptr;
    return cb->call;
}

void callback_m_reset(callback_m* cb)
{
    // A target may reset the callback it is running in. With two calls in progress state goes from
    // 8 to 9, the calls leave it at 5 and then 1, and the second one drops the target.
    uint32_t now = __atomic_or_fetch(&cb->state, k_disarmed, __ATOMIC_ACQ_REL);
    if (now < k_one_call)
        drop_target(cb);
    // else the last call in progress drops it when it returns
}

void* callback_m_extra_data(callback_m* cb)
{
    return cb->payload;
}

void callback_m_set_strand(callback_m* cb, strand_r strand)
{
    // The new strand is retained before the old one is released, so setting the same strand again
    // cannot drop its last reference in between.
    if (strand)
        strand.retain();
    strand_r old = cb->strand;
    old.release();
    cb->strand = strand;
}

strand_r callback_m_get_strand(callback_m* cb)
{
    return cb->strand;
}

void callback_m_clear_strand(callback_m* cb)
{
    strand_r old = cb->strand;
    cb->strand = strand_r();
    old.release();
}

int64_t callback_m_count(callback_m* cb)
{
    return atomic_load(&cb->count);
}

bool callback_m_enter(callback_m* cb)
{
    // Counting first and testing afterwards closes the gap to a reset: either the reset sees this
    // call and leaves the target alone, or this call sees the flag and is refused. A refused call
    // takes its count back through callback_m_leave; an accepted one must be paired with it by the
    // caller.
    uint32_t before = __atomic_fetch_add(&cb->state, k_one_call, __ATOMIC_ACQ_REL);
    if (before & k_disarmed) {
        callback_m_leave(cb);
        return false;
    }
    return true;
}

void callback_m_leave(callback_m* cb)
{
    uint32_t now = __atomic_sub_fetch(&cb->state, k_one_call, __ATOMIC_ACQ_REL);
    if ((now & k_disarmed) && now < k_one_call)
        drop_target(cb);
}
