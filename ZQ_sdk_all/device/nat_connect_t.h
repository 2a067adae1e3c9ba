#pragma once
// One NAT-traversal attempt: hands a fresh socket and the connect record's
// servers to the NAT module and reports its result as connect type 2.

#include "bas/active_object_tt.h"
#include "device/counter_t.h"
#include "device/nat_strategy_t.h"

class nat_connect_t : public bas::active_object_tt<nat_connect_t>, public counter_t<nat_connect_t> {
public:
    // (error, socket, type 2, need_auth 1, text null)
    using report_cb = bas::callback<void(int, socket_r, int, int, const char*)>;

    explicit nat_connect_t(NAT_TYPE type);
    ~nat_connect_t();

    // Reports once through callback; at once with 0x40700001 when the module
    // is not registered.
    void connect(const char* nat_server1, int port1, const char* nat_server2, int port2, const char* relay,
                 int relay_port, ZQConnectPolicy policy, const char* sn, callback_m* callback);

    static void i_on_connect(int error, socket_r socket, const report_cb& callback);

private:
    nat_strategy_t* strategy_ = nullptr;
};
