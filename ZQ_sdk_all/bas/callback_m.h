#pragma once
// The plain reference-counted callback object that module tables take and
// return: a call function, a free function, an optional strand to which every
// emission is posted, and a 24-byte payload holding the bound target.
//
// Disarming (callback_m_reset) is atomic against a call in progress on
// another thread: a call registers itself in `state` before it reads the call
// function, a reset marks the callback disarmed so that no call starts after
// it returns, and the bound target is dropped by whoever leaves last (the
// reset itself when no call runs, else the call when it returns). So an
// application thread may close a callback while the strand delivers it.

#include "bas/strand_r.h"

#include <cstdint>

struct callback_m {
    int64_t count;
    uint32_t state;              // disarm flags and the number of calls in progress
    uint32_t size;               // bytes of the block
    void (*call)();              // typed by the callback's signature; payload first
    void (*free)(void* payload); // drops the bound target
    strand_r strand;
    alignas(8) unsigned char payload[24]; // at least 24 bytes; see callback_m_create_ex
};

callback_m* callback_m_create();
// A callback_m whose payload has room for payload_size bytes (at least 24),
// so that a larger bound target still sits in place.
callback_m* callback_m_create_ex(uint32_t payload_size);
int64_t callback_m_retain(callback_m* cb);
int64_t callback_m_release(callback_m* cb);
void callback_m_set_func(callback_m* cb, void (*call)());
void callback_m_set_free_func(callback_m* cb, void (*free)(void*));
void (*callback_m_get_func(callback_m* cb))();
void callback_m_reset(callback_m* cb);
void* callback_m_extra_data(callback_m* cb);
void callback_m_set_strand(callback_m* cb, strand_r strand);
strand_r callback_m_get_strand(callback_m* cb);
void callback_m_clear_strand(callback_m* cb);
int64_t callback_m_count(callback_m* cb);

// A call registers with callback_m_enter; when it answers true the call
// function may be read and run, and callback_m_leave must follow. When it
// answers false the callback is disarmed and nothing may be called.
bool callback_m_enter(callback_m* cb);
void callback_m_leave(callback_m* cb);
