#pragma once
// Handle of the acceptor module ("uid.impl.bas.net.acceptor"): listens and
// hands every accepted connection over as a new socket object.

#include "bas/callback.h"
#include "bas/object_ix.h"
#include "bas/strand_r.h"
#include "net/socket_r.h"

#include <cstdint>

class acceptor_t;

struct acceptor_vtbl_m : vtbl_m {
    bool (*start)(void* self, const char* address, uint16_t port);
    void (*stop)(void* self);
    callback_m* (*hook_on_accept)(void* self, callback_m* cb);
};

template <class H, class Base>
class acceptor_ix : public Base {
public:
    using Base::Base;

    // Listens on address (null: every IPv4 address) and port and starts
    // accepting. False on port 0 or when the address, the bind or the
    // listen fails; a failed start leaves no listening socket open.
    bool start(const char* address, uint16_t port) { return H::x_get(false, &acceptor_vtbl_m::start, this->x_self(), address, port); }
    void stop() { H::x_run(&acceptor_vtbl_m::stop, this->x_self()); }
    // The hook gets each accepted socket; a receiver that keeps it retains it.
    callback_m* hook_on_accept(callback_m* cb) { return H::x_get(nullptr, &acceptor_vtbl_m::hook_on_accept, this->x_self(), cb); }
    bio::event_property_binder<void(socket_r)> on_accept()
    {
        acceptor_vtbl_m* t = H::vtbl();
        return {this->x_self(), t ? t->hook_on_accept : nullptr};
    }
};

class acceptor_r
    : public acceptor_ix<acceptor_r, active_object_ix<acceptor_r, acceptor_t, acceptor_vtbl_m>> {
public:
    using acceptor_ix::acceptor_ix;
    static constexpr const char* x_uid = "uid.impl.bas.net.acceptor";
    static constexpr bool x_waits = true;
};
