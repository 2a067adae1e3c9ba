#pragma once
// One TCP connection with a time limit: reports once (error, socket) —
// (0, connected socket), (error, empty socket) when the connector fails, or
// (0x40900106, empty socket) when the limit passes first.

#include "bas/bio_base_t.h"
#include "bas/callback.h"
#include "bas/retained.h"
#include "bas/timer_r.h"
#include "net/connector_r.h"
#include "net/socket_r.h"

#include <mutex>

class relay_connect_manager : public bio_base_t<relay_connect_manager> {
public:
    using done_cb = bas::callback<void(int, socket_r)>;

    relay_connect_manager();
    ~relay_connect_manager();

    // The holder may release the manager at once: its handlers keep it.
    void connect(const char* host, unsigned short port, callback_m* callback, int timeout_ms = 10000);

private:
    void i_on_connect(int error, socket_r socket, const done_cb& done);
    void i_on_timeout(retained<socket_r> socket, const done_cb& done);

    timer_r timer_;
    connector_r connector_;
    std::mutex lock_;
    bool done_ = false;
};
