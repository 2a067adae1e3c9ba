#pragma once
// One connection path's outcome as the authentication driver queues and
// examines it.

#include "bas/callback.h"
#include "bas/retained.h"
#include "net/socket_r.h"

#include <string>

namespace authenticate {

// The session's result callback: error, socket, protocol version, pending
// flag, connect type.
using result_cb = bas::callback<void(int, retained<socket_r>, int, int, int)>;

struct zq_sock_info_t {
    int error = 0;
    socket_r socket; // holds one reference while valid
    int type = 0;
    int need_auth = 0;
    result_cb callback;
    std::string reply;

    zq_sock_info_t() = default;
    ~zq_sock_info_t();
    zq_sock_info_t(const zq_sock_info_t&) = delete;
    zq_sock_info_t& operator=(const zq_sock_info_t&) = delete;

    void set_sock_info(int error, socket_r socket, int type, int need_auth, const char* text);
    void set_sock_info(const zq_sock_info_t* other, const result_cb& cb);
};

} // namespace authenticate
