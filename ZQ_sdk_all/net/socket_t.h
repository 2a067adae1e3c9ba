#pragma once
// TCP connection object ("uid.impl.bas.net.socket") over the I/O library's
// stream socket. Completions run on the object's strand; every pending
// operation holds a reference on the object and on its done callback.

#include "bas/active_object_tt.h"
#include "bas/buffer.h"
#include "bas/retained.h"
#include "net/socket_r.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>

class socket_t : public bas::active_object_tt<socket_t> {
public:
    using tcp = boost::asio::ip::tcp;
    using transfer_cb = bas::callback<void(uint32_t, uint32_t)>;
    using error_cb = bas::callback<void(uint32_t)>;

    socket_t() = default;
    ~socket_t();

    int attach_socket(int descriptor);
    void close_socket();
    void get_peer_addr(char* text, uint32_t text_size, uint16_t* port);
    void set_no_delay(bool on);
    void set_send_buffer_size(uint32_t bytes);
    void set_send_low_watermark(uint32_t bytes);

    uint32_t write(const void* data, uint32_t n);
    uint32_t write_buffer(buffer* b);
    uint32_t read(void* data, uint32_t n);
    uint32_t read_buffer(buffer* b);
    uint32_t read_some(void* data, uint32_t n);

    void send(const void* data, uint32_t n, callback_m* done);
    void send_buffer(buffer* b, callback_m* done);
    void recv(void* data, uint32_t n, callback_m* done);
    void recv_some(void* data, uint32_t n, callback_m* done);
    // As recv_some, but waits for the connection to be readable before it
    // reads: a quiet connection costs no read that finds nothing.
    void recv_when_ready(void* data, uint32_t n, callback_m* done);

    callback_m* hook_on_send(callback_m* cb) { return bas::bio_evt_connect(on_send_, cb); }
    callback_m* hook_on_recv(callback_m* cb) { return bas::bio_evt_connect(on_recv_, cb); }
    callback_m* hook_on_error(callback_m* cb) { return bas::bio_evt_connect(on_error_, cb); }

    // Reads what the connection holds already, without waiting: up to n
    // bytes, 0 when nothing is there (an end of stream or an error is left
    // for the next asynchronous read to report). For an owner on the
    // socket's strand with no read outstanding; saves a round through the
    // I/O service when messages arrive back to back.
    uint32_t x_try_recv(void* data, uint32_t n);
    // The same into two ranges in order (the rest of a message, then room
    // for what follows it): one system call.
    uint32_t x_try_recv(void* data, uint32_t n, void* then, uint32_t then_n);
    // Writes what the connection takes now of b's bytes, without waiting:
    // the number written (0 when it takes nothing; an error is left for the
    // next asynchronous operation to report). For an owner on the socket's
    // strand with no write outstanding.
    uint32_t x_try_send(buffer* b);
    // Writes the rest of b from byte skip on asynchronously, as send_buffer
    // does (the completion reaches the on_send hook).
    void x_send_rest(buffer* b, uint32_t skip);

    // The stream socket, made unopened on the shared service when absent;
    // null when it cannot be made.
    tcp::socket* get_sock();
    bool x_has_sock() const { return sock_ != nullptr; }

private:
    enum class op { send, recv };
    void i_clear_socket();
    void i_on_done(op kind, const transfer_cb& done, uint32_t error, uint32_t bytes);
    void i_wait_readable(void* data, uint32_t n, transfer_cb done);
    void i_on_readable(const boost::system::error_code& ec, void* data, uint32_t n, const transfer_cb& done);
    template <class Start>
    void i_start(op kind, callback_m* done, retained<buffer*> keep, Start start);

    tcp::socket* sock_ = nullptr;
    error_cb on_error_;
    transfer_cb on_send_;
    transfer_cb on_recv_;
};
