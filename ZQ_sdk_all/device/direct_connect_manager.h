#pragma once
// One TCP connection to one of the device's own addresses with a time limit:
// reports once (error, socket, network type) — (0, connected socket, type),
// (error, empty socket, type) when the connector fails, or (0x40900106,
// empty socket, type) when the limit passes first.

#include "bas/bio_base_t.h"
#include "bas/callback.h"
#include "net/socket_r.h"

// Which address of the connect record a result belongs to.
enum NETWORK_TYPE : int32_t {
    k_network_first = 1,  // addr entry 0
    k_network_second = 2, // addr entry 1
};

class direct_connect_manager : public bio_base_t<direct_connect_manager> {
public:
    using done_cb = bas::callback<void(int, socket_r, int)>;

    explicit direct_connect_manager(NETWORK_TYPE type);

    // The holder may release the manager at once: the connection keeps
    // itself until it has reported.
    void connect(const char* host, unsigned short port, callback_m* callback, int timeout_ms = 10000);

private:
    NETWORK_TYPE type_;
};
