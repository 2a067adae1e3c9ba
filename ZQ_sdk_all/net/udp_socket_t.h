#pragma once
// Datagram object ("uid.impl.bas.net.udp_socket"): binds a local port (plain,
// multicast receiver or broadcast), sends to a host and port, receives with
// the sender's address. Completions run on its strand.

#include "bas/active_object_tt.h"
#include "net/udp_socket_r.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <string>

class udp_socket_t : public bas::active_object_tt<udp_socket_t> {
public:
    using udp = boost::asio::ip::udp;
    using send_cb = bas::callback<void(uint32_t, uint32_t)>;
    using recv_cb = bas::callback<void(char*, int, uint32_t)>;

    ~udp_socket_t();

    void send_to(const char* host, uint16_t port, const void* data, uint32_t n, callback_m* done);
    void recv_from(void* data, uint32_t n, callback_m* done);
    bool set_broadcast(const char* local_address, uint32_t port);
    bool join_multicast(const char* local_address, uint16_t port, const char* group);
    bool leave_multicast(const char* group);
    void open_udp(const char* local_address, uint16_t port);
    void close_udp();
    callback_m* hook_on_send(callback_m* cb) { return bas::bio_evt_connect(on_send_, cb); }
    callback_m* hook_on_recv(callback_m* cb) { return bas::bio_evt_connect(on_recv_, cb); }

    // The bound local port (0 without a socket); for tests and callers that
    // bind port 0.
    uint16_t x_local_port() const;

private:
    enum class mode { plain, multicast, broadcast };
    bool i_bind(const char* local_address, uint16_t port, mode m, const char* group);
    void i_drop_socket();
    void i_send_numeric(const std::string& address, uint16_t port, const void* data, uint32_t n,
                        send_cb done);
    void i_lookup_done(int error, std::string address, uint16_t port, const void* data, uint32_t n,
                       send_cb done);
    void i_report_send(const send_cb& done, uint32_t error, uint32_t bytes);

    udp::socket* sock_ = nullptr;
    send_cb on_send_;
    recv_cb on_recv_;
};
