#pragma once
// Handle of the connector module ("uid.impl.bas.net.connector"): connects
// socket objects to a host and port.

#include "bas/callback.h"
#include "bas/object_ix.h"
#include "bas/strand_r.h"
#include "net/socket_r.h"

#include <cerrno>
#include <cstdint>

class connector_t;

struct connector_vtbl_m : vtbl_m {
    void (*connect)(void* self, socket_r& socket, const char* host, uint16_t port, callback_m* done);
    int (*connect_il)(void* self, socket_r& socket, const char* host, uint16_t port);
};

template <class H, class Base>
class connector_ix : public Base {
public:
    using Base::Base;
    using done_cb = bas::callback<void(int, socket_r)>;

    // Connects asynchronously; done gets (0 or the error value, socket) on
    // the connector's strand, exactly once. A name is looked up off the I/O
    // threads; one that does not resolve reports net::k_err_host_not_found
    // with an empty socket. TCP no-delay is on after a successful connect.
    void connect(socket_r& socket, const char* host, uint16_t port, callback_m* done)
    {
        if (!H::x_run(&connector_vtbl_m::connect, this->x_self(), socket, host, port, done) && done)
            done_cb{done}(int(ENOSYS), socket_r());
    }
    // Connects on the calling thread (which it blocks, lookup included).
    int connect_il(socket_r& socket, const char* host, uint16_t port)
    {
        return H::x_get(int(ENOSYS), &connector_vtbl_m::connect_il, this->x_self(), socket, host, port);
    }
};

class connector_r
    : public connector_ix<connector_r, active_object_ix<connector_r, connector_t, connector_vtbl_m>> {
public:
    using connector_ix::connector_ix;
    static constexpr const char* x_uid = "uid.impl.bas.net.connector";
    static constexpr bool x_waits = true;
};
