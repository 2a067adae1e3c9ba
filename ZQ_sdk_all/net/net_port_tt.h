#pragma once
// The message engine over one TCP connection to a device, for one protocol
// policy (zq_v1_protocol or zq_v2_protocol). An active object: everything
// runs on its strand, which the owner (the device session) shares.
//
// Reading: one header, then its body, then the message goes to its exchange;
// one read outstanding. Messages that arrive back to back are taken from a
// read-ahead area filled by one bulk read; a big body is read straight into
// its own allocation. A quiet connection waits with a small read of its own,
// whose short count tells that nothing follows. Sending: messages are queued in order; once the sends
// queued on the strand are in, one gathered write of their header bytes
// (owned by the wire buffer) and bodies goes out at once as far as the
// connection takes it, the rest asynchronously; one write in flight. The first error of a connection clears the port
// and is reported once through evt_error.

#include "bas/active_object_tt.h"
#include "bas/buffer.h"
#include "bas/callback.h"
#include "bas/retained.h"
#include "net/net_errors.h"
#include "net/net_port_command_tt.h"
#include "net/net_port_header_t.h"
#include "net/socket_r.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace net {

template <class Policy>
class net_port_tt : public bas::active_object_tt<net_port_tt<Policy>> {
    using base = bas::active_object_tt<net_port_tt<Policy>>;

public:
    using policy_type = Policy;
    using header_t = net_port_header_t;
    using command_t = net_port_command_tt<header_t>;
    using body_t = retained<buffer*>;
    using queue_t = std::vector<command_t*>;

    // Default limits; a port's own configuration may lower them.
    static constexpr uint32_t k_default_max_incoming = 64;
    // Memory the messages waiting behind the write in flight hold (wire
    // bytes and bookkeeping, i_cost): a connection that takes no more while
    // sends go on queueing fails with ENOBUFS past this, rather than holding
    // them without end.
    static constexpr uint64_t k_max_queued_bytes = uint64_t(64) << 20;
    // A turn of reading also ends after the message that takes it past
    // these many bytes or this much time (a large frame, or takers slow
    // with what they are handed): the connection's next slice queues
    // behind the work of the other connections and objects.
    static constexpr uint64_t k_slice_bytes = 256 * 1024;
    static constexpr std::chrono::microseconds k_slice_time{2000};

    net_port_tt() = default;
    virtual ~net_port_tt();
    net_port_tt(const net_port_tt&) = delete;
    net_port_tt& operator=(const net_port_tt&) = delete;

    // Hooks, each taking a reference on the callback: the error that ended a
    // connection; a socket was bound; a message that belongs to no exchange;
    // the device opened an exchange; an exchange was closed and removed.
    callback_m* hook_evt_error(callback_m* cb) { return bas::bio_evt_connect(evt_error, cb); }
    callback_m* hook_evt_socket_bind(callback_m* cb) { return bas::bio_evt_connect(evt_socket_bind, cb); }
    callback_m* hook_evt_unknown_message(callback_m* cb) { return bas::bio_evt_connect(evt_unknown_message, cb); }
    callback_m* hook_evt_new_request(callback_m* cb) { return bas::bio_evt_connect(evt_new_request, cb); }
    callback_m* hook_evt_command_closed(callback_m* cb) { return bas::bio_evt_connect(evt_command_closed, cb); }

    // Any thread: post to the strand.
    void send_command(header_t h, buffer* body);
    void add_command(command_t* c);
    void send_command_ex(command_t* c);

    // On the strand.
    void i_bind_socket(retained<socket_r> s);
    bool i_is_binded() const { return !cleared_ && static_cast<bool>(socket_); }
    void i_send_command(header_t h, body_t body);
    // As i_send_command, but written at once when no write is in flight or
    // posted (a lone message on a quiet connection: no round through the
    // strand); otherwise it goes behind the messages queued before it.
    void i_send_at_once(header_t h, body_t body);
    // Puts a send behind the queued ones (the package holds its own count on the body).
    void i_queue(header_t h, const body_t& body);
    void i_add_command(retained<command_t*> c);
    void i_send_command_ex(retained<command_t*> c);
    command_t* i_find_waitting_command(uint32_t command, uint32_t serial);
    command_t* i_find_request_command(uint32_t command, uint32_t serial);
    command_t* i_find_waitting_longlive_command(uint32_t command, uint32_t serial);
    uint32_t i_alloc_serial_id();

    // Configuration (before binding): bodies above max_body are refused with
    // EMSGSIZE; at most max_incoming device-opened exchanges stay queued.
    void x_set_max_body_length(uint32_t n) { max_body_ = n < k_max_body_length ? n : k_max_body_length; }
    void x_set_max_incoming(uint32_t n) { max_incoming_ = n; }
    // Lowers the bound on what queued sends hold (k_max_queued_bytes at most).
    void x_set_max_queued_bytes(uint64_t n) { max_queued_ = n < k_max_queued_bytes ? n : k_max_queued_bytes; }

    // Observation for tests, on the strand.
    size_t x_queued_sends() const { return queue_.size() + writing_.size(); }
    size_t x_queued_commands() const
    {
        return waiting_.size() + waiting_ll_.size() + incoming_.size() + incoming_ll_.size();
    }
    size_t x_incoming_commands() const { return incoming_.size() + incoming_ll_.size(); }
    socket_r x_socket() const { return socket_.get(); }

    // Active-object hooks.
    void i_while_init_slots();
    void i_while_reset_slots();
    void i_while_close()
    {
        i_flush_now();
        i_do_clear();
    }

    // Slots (on the strand).
    void on_socket_read(uint32_t error, uint32_t bytes);
    void on_socket_write(uint32_t error, uint32_t bytes);
    void on_error(uint32_t code);
    void do_send_request(header_t h, body_t body) { i_send_command(h, std::move(body)); }
    void do_close_request(retained<command_t*> c);

    bas::callback<void(uint32_t)> evt_error;
    bas::callback<void(header_t, buffer*)> evt_unknown_message;
    bas::callback<void(command_t*)> evt_new_request;
    bas::callback<void()> evt_socket_bind;
    bas::callback<void(command_t*)> evt_command_closed;

private:
    // A message waiting or being written; holds one reference on its body.
    struct send_package_t {
        header_t header{};
        buffer* body = nullptr;
        void reset()
        {
            if (body)
                body->release();
            *this = send_package_t();
        }
    };

    // One write carries the messages queued, in queue order, up to these
    // bounds; one write in flight at a time.
    static constexpr size_t k_batch_messages = 512;
    static constexpr int64_t k_batch_bytes = 1 << 20;
    // Bodies up to this size are copied into the write's own bytes.
    static constexpr int32_t k_copy_body_max = 512;
    // Messages read without a round through the I/O service in one turn.
    static constexpr int k_inline_messages = 512;
    // Read-ahead area of a connection while messages arrive back to back;
    // given back when the connection waits.
    static constexpr uint32_t k_read_ahead = 16 * 1024;
    // A quiet connection waits with a read of up to this many bytes: a short
    // message, and the news that nothing follows it, come in one call.
    static constexpr uint32_t k_wait_bytes = 64;

    void i_take_sends();
    // What a queued message holds while it waits, against the bound: its
    // header and its slot in the queue, and a body's bytes with the buffer,
    // block and allocation bookkeeping they come in. A short message costs
    // many times its wire bytes: talk audio and commands are that size.
    static constexpr uint64_t k_package_cost = 64;
    static constexpr uint64_t k_body_cost = 192;
    static uint64_t i_cost(const send_package_t& pkg)
    {
        return static_cast<uint64_t>(Policy::header_size()) + k_package_cost +
               (pkg.body ? k_body_cost + static_cast<uint64_t>(pkg.body->length()) : 0);
    }
    void i_check_queued();
    void i_read_commands(uint64_t generation);
    void i_read_on(uint64_t generation);
    uint32_t i_take(unsigned char* to, uint32_t n);
    void i_drop_read_ahead();
    bool i_process_incoming_command();
    void i_dispatch(header_t h, body_t body);
    void i_flush();
    void i_flush_now();
    void i_do_send(bool go_async = true);
    bool i_assemble();
    static bool i_copies_body(const send_package_t& pkg)
    {
        return pkg.body && pkg.body->length() <= k_copy_body_max;
    }
    void i_drop_writing();
    void i_do_clear();
    void i_detach(command_t* c, bool incoming);
    command_t* i_find_command_in_queue(queue_t& q, uint32_t command, uint32_t serial);
    static bool i_remove_command_in_queue(queue_t& q, command_t* c);
    typename command_t::message_cb i_send_path();
    typename command_t::close_cb_t i_close_path();
    void i_emit_unknown(header_t h, const body_t& body);
    void i_emit_command(const bas::callback<void(command_t*)>& cb, command_t* c);

    // slots
    bas::callback<void(uint32_t, uint32_t)> slot_read_;
    bas::callback<void(uint32_t, uint32_t)> slot_write_;
    bas::callback<void(uint32_t)> slot_error_;
    bas::callback<void(header_t, body_t)> slot_send_request_;
    bas::callback<void(retained<command_t*>)> slot_close_request_;

    bool cleared_ = false;
    retained<socket_r> socket_;
    uint64_t bind_generation_ = 0;
    header_t read_header_{};
    int read_state_ = 0;
    uint32_t read_length_ = 0;
    unsigned char* read_body_ = nullptr;
    unsigned char* ahead_ = nullptr; // bytes read ahead: [ahead_at_, ahead_end_); wait_area_ or owned
    uint32_t ahead_at_ = 0;
    uint32_t ahead_end_ = 0;
    bool drained_ = false; // the last read took all the connection held
    unsigned char wait_area_[k_wait_bytes]; // the wait's read (read_state_ 3)
    std::deque<send_package_t> queue_;
    uint64_t queued_bytes_ = 0; // i_cost of the messages in queue_
    std::vector<send_package_t> writing_; // the messages of the write in flight (their bodies held by package_)
    buffer* package_ = nullptr;           // the wire buffer of that write
    bool flush_posted_ = false;           // a write of the queue is posted
    // Sends from send_command wait here for their strand turn, in batches;
    // one posted turn (i_take_sends) takes in one batch, oldest first. A
    // send joins the last batch while its turn is still the strand's last
    // post, so that a send never passes anything posted before it.
    std::mutex sends_lock_;
    std::vector<send_package_t> sends_;    // the batches' messages, in order
    std::vector<uint32_t> send_batches_;   // messages of each batch
    asio_strand_t* sends_strand_ = nullptr; // where the last batch's turn went
    uint64_t sends_mark_ = 0;              // and its mark there
    std::vector<send_package_t> taking_;   // the batch being taken in (strand)
    uint32_t max_body_ = k_max_body_length;
    uint32_t max_incoming_ = k_default_max_incoming;
    uint64_t max_queued_ = k_max_queued_bytes;

    uint64_t serial_ = 0;
    queue_t waiting_;
    queue_t waiting_ll_;
    queue_t incoming_;
    queue_t incoming_ll_;
};

} // namespace net

#include "net/net_port_tt_impl.h"
