#pragma once
// Broadcast transport of the LAN search: sends to the subnet's broadcast
// address on the broadcast port from a socket bound to the phone's address,
// resends the kept search at the interval, and parses the replies of more
// than 100 bytes that come back to that socket.

#include "bas/timer_r.h"
#include "net/udp_socket_r.h"
#include "utility/search_server_t.h"

#include <string>

class broadcast_server : public search_server_t {
public:
    broadcast_server();
    ~broadcast_server() override;

    int server_type() const override { return 1; }

    // The subnet's broadcast address of an address and mask, "" when either
    // is not a dotted IPv4 address.
    static std::string broadcast_address(const char* ip, const char* mask);

    // Replies of this many bytes or fewer are ignored.
    static constexpr uint32_t k_min_reply = 100;

protected:
    void i_on_socket_read(char* sender, int error, uint32_t bytes) override;
    udp_socket_r* i_receive_socket() override { return &socket_; }
    void i_close_server() override;
    void i_start_server(const char* text, bool repeat) override;

private:
    bool i_open();
    void i_send(const std::string& text);
    void send_packet();
    void on_send_packet();

    char buffer_[k_recv_size] = {};
    udp_socket_r socket_;
    std::string broadcast_addr_;
    timer_r timer_;
    std::string request_; // the search resent at the interval
    bas::callback<void()> resend_;
};
