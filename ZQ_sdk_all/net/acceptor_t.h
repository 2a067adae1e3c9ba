#pragma once
// Acceptor ("uid.impl.bas.net.acceptor"): a listening socket whose accepted
// connections go to the accept hook, on the acceptor's strand.

#include "bas/active_object_tt.h"
#include "net/acceptor_r.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>

class acceptor_t : public bas::active_object_tt<acceptor_t> {
public:
    using tcp = boost::asio::ip::tcp;

    acceptor_t();
    ~acceptor_t();

    bool start(const char* address, uint16_t port);
    void stop();
    callback_m* hook_on_accept(callback_m* cb) { return bas::bio_evt_connect(on_accept_, cb); }

    void i_while_open();
    void i_while_close();

private:
    bool i_listen(const tcp::endpoint& ep);
    void i_accept_next();
    void i_handle_accept(const boost::system::error_code& ec);

    bas::callback<void(socket_r)> on_accept_;
    tcp::acceptor* listener_ = nullptr;
    socket_r pending_;
};
