/*
 * Declares the connector object, whose connect() continues in private steps for the lookup result
 * and the socket connect, while connect_il() does everything in one call.
 */
#pragma once
// Connector ("uid.impl.bas.net.connector"): asynchronous connects with
// completions on its strand, and the blocking connect_il.

#include "bas/active_object_tt.h"
#include "net/connector_r.h"

#include <cstdint>
#include <string>

class connector_t : public bas::active_object_tt<connector_t> {
public:
    using done_cb = bas::callback<void(int, socket_r)>;

    void connect(socket_r& socket, const char* host, uint16_t port, callback_m* done);
    int connect_il(socket_r& socket, const char* host, uint16_t port);

private:
    // Arguments are held by value, the socket retained, because these steps can run after
    // connect() has returned.
    void i_connect_to(retained<socket_r> socket, std::string address, uint16_t port, done_cb done);
    void i_lookup_done(retained<socket_r> socket, int error, std::string address, uint16_t port,
                       done_cb done);
};
