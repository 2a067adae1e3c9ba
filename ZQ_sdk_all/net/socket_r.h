#pragma once
// Handle of the TCP socket module ("uid.impl.bas.net.socket").
//
// Error values handed to completions and hooks are the numbers of the I/O
// library's error codes without their category: 0 success, 2 end of stream,
// ECANCELED when the connection was closed during the operation, other errno
// values as the system reports them.

#include "bas/callback.h"
#include "bas/object_ix.h"
#include "bas/strand_r.h"

#include <cerrno>
#include <cstdint>

#include <unistd.h>

class buffer;
class socket_t;

struct socket_vtbl_m : vtbl_m {
    int (*attach_socket)(void* self, int descriptor);
    void (*close_socket)(void* self);
    void (*get_peer_addr)(void* self, char* text, uint32_t text_size, uint16_t* port);
    void (*set_no_delay)(void* self, bool on);
    void (*set_send_buffer_size)(void* self, uint32_t bytes);
    void (*set_send_low_watermark)(void* self, uint32_t bytes);
    uint32_t (*write)(void* self, const void* data, uint32_t n);
    uint32_t (*write_buffer)(void* self, buffer* b);
    uint32_t (*read)(void* self, void* data, uint32_t n);
    uint32_t (*read_buffer)(void* self, buffer* b);
    uint32_t (*read_some)(void* self, void* data, uint32_t n);
    void (*send)(void* self, const void* data, uint32_t n, callback_m* done);
    void (*send_buffer)(void* self, buffer* b, callback_m* done);
    void (*recv)(void* self, void* data, uint32_t n, callback_m* done);
    void (*recv_some)(void* self, void* data, uint32_t n, callback_m* done);
    callback_m* (*hook_on_send)(void* self, callback_m* cb);
    callback_m* (*hook_on_recv)(void* self, callback_m* cb);
    callback_m* (*hook_on_error)(void* self, callback_m* cb);
};

template <class H, class Base>
class socket_ix : public Base {
public:
    using Base::Base;
    using transfer_cb = bas::callback<void(uint32_t, uint32_t)>;
    using error_cb = bas::callback<void(uint32_t)>;

    // Adopts a connected descriptor (switched to non-blocking). A connection
    // the object already held is closed first. 0, or the errno of a
    // descriptor that cannot be adopted (which is then closed).
    int attach_socket(int descriptor)
    {
        if (socket_vtbl_m* t = H::vtbl())
            return t->attach_socket(this->x_self(), descriptor);
        if (descriptor >= 0)
            ::close(descriptor);
        return ENOSYS;
    }
    void close_socket() { H::x_run(&socket_vtbl_m::close_socket, this->x_self()); }
    // Peer address text (NUL-terminated, cut to text_size) and port (may be null).
    void get_peer_addr(char* text, uint32_t text_size, uint16_t* port)
    {
        H::x_run(&socket_vtbl_m::get_peer_addr, this->x_self(), text, text_size, port);
    }
    void set_no_delay(bool on) { H::x_run(&socket_vtbl_m::set_no_delay, this->x_self(), on); }
    void set_send_buffer_size(uint32_t n) { H::x_run(&socket_vtbl_m::set_send_buffer_size, this->x_self(), n); }
    void set_send_low_watermark(uint32_t n) { H::x_run(&socket_vtbl_m::set_send_low_watermark, this->x_self(), n); }
    uint32_t write(const void* data, uint32_t n) { return H::x_get(0, &socket_vtbl_m::write, this->x_self(), data, n); }
    uint32_t write_buffer(buffer* b) { return H::x_get(0, &socket_vtbl_m::write_buffer, this->x_self(), b); }
    uint32_t read(void* data, uint32_t n) { return H::x_get(0, &socket_vtbl_m::read, this->x_self(), data, n); }
    uint32_t read_buffer(buffer* b) { return H::x_get(0, &socket_vtbl_m::read_buffer, this->x_self(), b); }
    uint32_t read_some(void* data, uint32_t n) { return H::x_get(0, &socket_vtbl_m::read_some, this->x_self(), data, n); }
    void send(const void* data, uint32_t n, callback_m* done)
    {
        if (!H::x_run(&socket_vtbl_m::send, this->x_self(), data, n, done))
            answer_missing(done);
    }
    void send_buffer(buffer* b, callback_m* done)
    {
        if (!H::x_run(&socket_vtbl_m::send_buffer, this->x_self(), b, done))
            answer_missing(done);
    }
    void recv(void* data, uint32_t n, callback_m* done)
    {
        if (!H::x_run(&socket_vtbl_m::recv, this->x_self(), data, n, done))
            answer_missing(done);
    }
    void recv_some(void* data, uint32_t n, callback_m* done)
    {
        if (!H::x_run(&socket_vtbl_m::recv_some, this->x_self(), data, n, done))
            answer_missing(done);
    }
    callback_m* hook_on_send(callback_m* cb) { return H::x_get(nullptr, &socket_vtbl_m::hook_on_send, this->x_self(), cb); }
    callback_m* hook_on_recv(callback_m* cb) { return H::x_get(nullptr, &socket_vtbl_m::hook_on_recv, this->x_self(), cb); }
    callback_m* hook_on_error(callback_m* cb) { return H::x_get(nullptr, &socket_vtbl_m::hook_on_error, this->x_self(), cb); }

    bio::event_property_binder<void(uint32_t, uint32_t)> on_send()
    {
        return {this->x_self(), hook(&socket_vtbl_m::hook_on_send)};
    }
    bio::event_property_binder<void(uint32_t, uint32_t)> on_recv()
    {
        return {this->x_self(), hook(&socket_vtbl_m::hook_on_recv)};
    }
    bio::event_property_binder<void(uint32_t)> on_error()
    {
        return {this->x_self(), hook(&socket_vtbl_m::hook_on_error)};
    }

private:
    using hook_t = callback_m* (*)(void*, callback_m*);
    static hook_t hook(hook_t socket_vtbl_m::*field)
    {
        socket_vtbl_m* t = H::vtbl();
        return t ? t->*field : nullptr;
    }
    // A transfer that cannot start because the module is missing: its
    // completion is answered with ENOSYS.
    static void answer_missing(callback_m* done)
    {
        if (done)
            transfer_cb{done}(uint32_t(ENOSYS), uint32_t(0));
    }
};

class socket_r : public socket_ix<socket_r, active_object_ix<socket_r, socket_t, socket_vtbl_m>> {
public:
    using socket_ix::socket_ix;
    static constexpr const char* x_uid = "uid.impl.bas.net.socket";
    static constexpr bool x_waits = true;
};

void net_module_register();
