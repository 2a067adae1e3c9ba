/*
 * Forwards datagram calls from a handle to the object behind it, through a table of functions that
 * take the object as first argument. When a call finds no implementation, the two asynchronous
 * ones finish the caller's done with ENOSYS, while the others return false or null or do nothing.
 * One of open_udp, join_multicast or set_broadcast has to succeed before data can move.
 */
#pragma once
// Handle of the datagram module ("uid.impl.bas.net.udp_socket").

#include "bas/callback.h"
#include "bas/object_ix.h"
#include "bas/strand_r.h"

#include <cerrno>
#include <cstdint>

class udp_socket_t;

// Slot order is the binary layout shared by the object's side and its callers: after a slot is
// inserted or moved, both must be rebuilt together.
struct udp_socket_vtbl_m : vtbl_m {
    void (*send_to)(void* self, const char* host, uint16_t port, const void* data, uint32_t n,
                    callback_m* done);
    void (*recv_from)(void* self, void* data, uint32_t n, callback_m* done);
    // The port is 32 bits wide here, unlike in the other slots; the implementation uses its low 16
    // bits.
    bool (*set_broadcast)(void* self, const char* local_address, uint32_t port);
    bool (*join_multicast)(void* self, const char* local_address, uint16_t port, const char* group);
    bool (*leave_multicast)(void* self, const char* group);
    void (*open_udp)(void* self, const char* local_address, uint16_t port);
    void (*close_udp)(void* self);
    callback_m* (*hook_on_send)(void* self, callback_m* cb);
    callback_m* (*hook_on_recv)(void* self, callback_m* cb);
};

// H is the final handle class, through which x_run, x_get and vtbl are reached; Base supplies
// x_self and the constructors.
template <class H, class Base>
class udp_socket_ix : public Base {
public:
    using Base::Base;
    using send_cb = bas::callback<void(uint32_t, uint32_t)>;
    // (sender address text, error, bytes): the text is the receiver's, freed
    // with mem_free; when no target takes it the object frees it.
    using recv_cb = bas::callback<void(char*, int, uint32_t)>;

    // Sends n bytes of the caller's memory; done (or on_send) gets
    // (error, bytes): (1, 0) without an open socket, and
    // (net::k_err_host_not_found, 0) to done when a name does not resolve.
    void send_to(const char* host, uint16_t port, const void* data, uint32_t n, callback_m* done)
    {
        if (!H::x_run(&udp_socket_vtbl_m::send_to, this->x_self(), host, port, data, n, done) && done)
            send_cb{done}(uint32_t(ENOSYS), uint32_t(0));
    }
    void recv_from(void* data, uint32_t n, callback_m* done)
    {
        // The text is null on this path, so a receiver must cope with a null sender.
        if (!H::x_run(&udp_socket_vtbl_m::recv_from, this->x_self(), data, n, done) && done)
            recv_cb{done}(nullptr, ENOSYS, uint32_t(0));
    }
    bool set_broadcast(const char* local_address, uint32_t port)
    {
        return H::x_get(false, &udp_socket_vtbl_m::set_broadcast, this->x_self(), local_address, port);
    }
    bool join_multicast(const char* local_address, uint16_t port, const char* group)
    {
        return H::x_get(false, &udp_socket_vtbl_m::join_multicast, this->x_self(), local_address, port, group);
    }
    bool leave_multicast(const char* group) { return H::x_get(false, &udp_socket_vtbl_m::leave_multicast, this->x_self(), group); }
    // No result comes back: a failed open shows only when a later send or receive reports an
    // error.
    void open_udp(const char* local_address, uint16_t port) { H::x_run(&udp_socket_vtbl_m::open_udp, this->x_self(), local_address, port); }
    void close_udp() { H::x_run(&udp_socket_vtbl_m::close_udp, this->x_self()); }
    callback_m* hook_on_send(callback_m* cb) { return H::x_get(nullptr, &udp_socket_vtbl_m::hook_on_send, this->x_self(), cb); }
    callback_m* hook_on_recv(callback_m* cb) { return H::x_get(nullptr, &udp_socket_vtbl_m::hook_on_recv, this->x_self(), cb); }
    bio::event_property_binder<void(uint32_t, uint32_t)> on_send()
    {
        return {this->x_self(), hook(&udp_socket_vtbl_m::hook_on_send)};
    }
    bio::event_property_binder<void(char*, int, uint32_t)> on_recv()
    {
        return {this->x_self(), hook(&udp_socket_vtbl_m::hook_on_recv)};
    }

private:
    using hook_t = callback_m* (*)(void*, callback_m*);
    // Reads the slot that field points to, so on_send and on_recv share one lookup; without a
    // table the binder gets a null hook.
    static hook_t hook(hook_t udp_socket_vtbl_m::*field)
    {
        udp_socket_vtbl_m* t = H::vtbl();
        return t ? t->*field : nullptr;
    }
};

class udp_socket_r
    : public udp_socket_ix<udp_socket_r, active_object_ix<udp_socket_r, udp_socket_t, udp_socket_vtbl_m>> {
public:
    using udp_socket_ix::udp_socket_ix;
    static constexpr const char* x_uid = "uid.impl.bas.net.udp_socket";
    static constexpr bool x_waits = true;
};
