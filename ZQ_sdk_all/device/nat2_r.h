#pragma once
// Client handles of the NAT-traversal modules ("uid.impl.nat2", and
// "uid.impl.nat" with the same operation). Neither waits for its module: a
// handle of a module that is not registered stays empty.

#include "bas/callback.h"
#include "bas/object_ix.h"
#include "device/connect_info_t.h"
#include "net/socket_r.h"

class nat2_t;
class nat_t;

// connect(socket, sn, server1, port1, server2, port2, relay, relay_port,
// policy, cb): the result arrives once through cb as (int code, socket_r).
struct nat2_vtbl_m : vtbl_m {
    bool (*connect)(void* self, socket_r socket, const char* sn, const char* host1, int port1,
                    const char* host2, int port2, const char* relay_host, int relay_port,
                    ZQConnectPolicy policy, callback_m* cb);
};

template <class H, class Base>
class nat2_ix : public Base {
public:
    using Base::Base;
    bool connect(socket_r socket, const char* sn, const char* host1, int port1, const char* host2, int port2,
                 const char* relay_host, int relay_port, ZQConnectPolicy policy, callback_m* cb)
    {
        return H::x_get(false, &nat2_vtbl_m::connect, this->x_self(), socket, sn, host1, port1, host2, port2, relay_host, relay_port,
                                  policy, cb);
    }
};

class nat2_r : public nat2_ix<nat2_r, object_ix_ex<nat2_r, nat2_t, nat2_vtbl_m>> {
public:
    using nat2_ix::nat2_ix;
    static constexpr const char* x_uid = "uid.impl.nat2";
    static constexpr bool x_waits = false;
};

class nat_r : public nat2_ix<nat_r, object_ix_ex<nat_r, nat_t, nat2_vtbl_m>> {
public:
    using nat2_ix::nat2_ix;
    static constexpr const char* x_uid = "uid.impl.nat";
    static constexpr bool x_waits = false;
};
