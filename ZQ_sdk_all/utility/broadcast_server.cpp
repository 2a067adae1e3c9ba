/*
 * Sends request texts to the subnet's broadcast address and filters what comes back by size.
 * i_start_server makes the timer and opens the socket on demand, then sends once or, for a
 * repeated search, stores the text and arms the timer, whose callback goes back through
 * start_server. i_close_server ends this cycle.
 */
#include "utility/broadcast_server.h"

#include "bas/mem.h"

#include <arpa/inet.h>

#include <cstring>

broadcast_server::broadcast_server()
{
    recv_buffer_ = buffer_;
}

broadcast_server::~broadcast_server() = default;

std::string broadcast_server::broadcast_address(const char* ip, const char* mask)
{
    in_addr a{}, m{};
    if (!ip || !mask || inet_pton(AF_INET, ip, &a) != 1 || inet_pton(AF_INET, mask, &m) != 1)
        return std::string();
    in_addr b{};
    b.s_addr = a.s_addr | ~m.s_addr;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &b, text, sizeof(text));
    return text;
}

bool broadcast_server::i_open()
{
    if (socket_)
        return true;
    broadcast_addr_ = broadcast_address(info_.ip, info_.mask);
    if (broadcast_addr_.empty())
        return false;
    udp_socket_r s;
    if (!s.x_new_instance())
        return false;
    s->open(get_strand());
    s->on_recv() = read_slot_;
    if (!s->set_broadcast(info_.ip, config_.broadcast_port)) {
        s->close();
        s.release();
        return false;
    }
    // Stored only after set_broadcast succeeded; a failed open leaves socket_ empty, which makes
    // the next call try again.
    socket_ = s;
    receiving_ = false;
    return true;
}

void broadcast_server::i_start_server(const char* text, bool repeat)
{
    if (!timer_) {
        if (!timer_.x_new_instance())
            return;
        resend_ = bas::bind(&broadcast_server::on_send_packet, this);
        resend_.set_strand(get_strand());
    }
    // The socket is opened at the first send, and again after a failed open.
    if (!i_open())
        return;
    if (repeat) {
        // Only a repeated search is kept; a one-off request leaves request_ as it is and so does
        // not replace the search being resent.
        request_ = text;
        send_packet();
    } else {
        i_send(text);
    }
}

void broadcast_server::i_send(const std::string& text)
{
    i_send_to(socket_, broadcast_addr_.c_str(), config_.broadcast_port, text);
}

void broadcast_server::send_packet()
{
    i_send(request_);
    // A nonzero resend_ms wins; otherwise an interval_s_ of 3 gives 3000 ms.
    uint32_t ms = config_.resend_ms ? config_.resend_ms : interval_s_ * 1000u;
    timer_->wait(static_cast<int>(ms), resend_);
}

void broadcast_server::on_send_packet()
{
    // i_open does not look at closing_, so a late timer call has to be stopped here.
    if (closing_ || !socket_ || request_.empty())
        return;
    start_server(request_.c_str(), true);
}

void broadcast_server::i_on_socket_read(char* sender, int error, uint32_t bytes)
{
    if (error == 0 && bytes > k_min_reply) {
        search_server_t::i_on_socket_read(sender, error, bytes);
        return;
    }
    // A packet of 100 bytes or a failed read ends here: sender is freed, and the next receive is
    // armed so that listening goes on.
    mem_free(sender);
    i_arm_receive();
}

void broadcast_server::i_close_server()
{
    closing_ = true;
    if (socket_) {
        socket_->close_udp();
        socket_->close();
        socket_.release();
    }
    if (timer_) {
        timer_->cancel();
        timer_.release();
    }
    resend_.reset();
    resend_.release();
}
