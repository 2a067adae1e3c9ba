/*
 * Stores a path's outcome and keeps the socket's reference count in step: one reference is taken
 * when a socket is stored and dropped when it is replaced or the record ends.
 */
#include "device/zq_sock_info_t.h"

namespace authenticate {

zq_sock_info_t::~zq_sock_info_t()
{
    if (socket)
        socket.release(); // the socket is not closed here
}

void zq_sock_info_t::set_sock_info(int e, socket_r s, int t, int need, const char* text)
{
    error = e;
    if (socket)
        socket.release();
    socket = s;
    if (socket)
        socket.retain();
    type = t;
    need_auth = need;
    // A null text leaves the earlier reply in place.
    if (text)
        reply = text;
}

void zq_sock_info_t::set_sock_info(const zq_sock_info_t* other, const result_cb& cb)
{
    if (other && other != this) {
        set_sock_info(other->error, other->socket, other->type, other->need_auth, nullptr);
        reply = other->reply;
    }
    callback = cb;
}

} // namespace authenticate
