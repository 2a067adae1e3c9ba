/*
 * Sends a search text to one multicast group and listens for replies to another. i_start_server
 * opens both sockets through i_open and then sends; later calls reuse them until i_close_server
 * drops them. The member handles are set only after the join has succeeded, so a failed open
 * leaves neither set.
 */
#include "utility/multicast_server.h"

#include "bas/mem.h"

#include <cstring>
#include <string>

multicast_server::multicast_server()
{
    recv_buffer_ = buffer_;
}

multicast_server::~multicast_server() = default;

void multicast_server::i_drop(udp_socket_r& s)
{
    if (!s)
        return;
    s->close_udp();
    s->close();
    s.release();
}

bool multicast_server::i_open()
{
    // Both sockets are needed; if only one is there, it is dropped and the pair is rebuilt.
    if (send_socket_ && listen_socket_)
        return true;
    i_drop(send_socket_);
    i_drop(listen_socket_);
    udp_socket_r sender, listener;
    if (!sender.x_new_instance())
        return false;
    sender->open(get_strand());
    sender->open_udp(info_.ip, config_.multicast_send_port);
    if (!listener.x_new_instance()) {
        i_drop(sender);
        return false;
    }
    listener->open(get_strand());
    // Set before the join, so that no reply can arrive without a handler.
    listener->on_recv() = read_slot_;
    // Every local address: replies may come in on any interface.
    if (!listener->join_multicast("0.0.0.0", config_.multicast_listen_port, config_.listen_group)) {
        i_drop(sender);
        i_drop(listener);
        return false;
    }
    send_socket_ = sender;
    listen_socket_ = listener;
    receiving_ = false;
    return true;
}

void multicast_server::i_start_server(const char* text, bool)
{
    if (!i_open())
        return;
    i_send_to(send_socket_, config_.send_group, config_.multicast_send_port, text);
}

void multicast_server::i_close_server()
{
    closing_ = true;
    i_drop(send_socket_);
    i_drop(listen_socket_);
}
