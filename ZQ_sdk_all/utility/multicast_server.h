#pragma once
// Multicast transport of the LAN search: sends to the send group from a
// socket bound to the phone's address and the send port, and listens on
// every local address for the replies to the listening group.

#include "net/udp_socket_r.h"
#include "utility/search_server_t.h"

class multicast_server : public search_server_t {
public:
    multicast_server();
    ~multicast_server() override;

    int server_type() const override { return 2; }

protected:
    udp_socket_r* i_receive_socket() override { return &listen_socket_; }
    void i_close_server() override;
    void i_start_server(const char* text, bool repeat) override;

private:
    bool i_open();
    static void i_drop(udp_socket_r& s);

    char buffer_[k_recv_size] = {};
    udp_socket_r send_socket_;
    udp_socket_r listen_socket_;
};
