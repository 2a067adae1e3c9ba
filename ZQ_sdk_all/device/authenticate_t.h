#pragma once
// The authentication driver: turns a login record and a connect record into
// authenticated device sockets. It runs the connect mode's manager, examines
// the path results one at a time in arrival order, authenticates the sockets
// that still need it, reads the protocol version from the reply and asks the
// connect policy whether each result goes to the caller.

#include "bas/active_object_tt.h"
#include "bas/timer_r.h"
#include "device/auth_info_t.h"
#include "device/auth_message.h"
#include "device/connect_info_t.h"
#include "device/connect_timing_t.h"
#include "device/zq_sock_info_t.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class connect_manager_t;
class connect_policy_t;

class authenticate_t : public bas::active_object_tt<authenticate_t> {
public:
    // (error, socket, protocol version, pending flag, connect type)
    using result_cb = authenticate::result_cb;

    authenticate_t();
    ~authenticate_t();

    // Before authenticate: the time limits of this authentication.
    void set_timing(const connect_timing_t& timing) { timing_ = timing; }

    // Starts the authentication; results arrive through cb, once for every
    // result the policy lets through. A record with no usable path, or a
    // mode without a manager, is answered at once with 0x40900105.
    void authenticate(const auth_info_t& auth, const connect_info_t& info, result_cb cb);

    int path_count() const { return should_ret_; }

private:
    void i_fail_at_once(const result_cb& cb);
    void i_do_auth(const result_cb& cb);
    void i_on_connect(authenticate::zq_sock_info_t* record, const result_cb& cb);
    void i_on_connect_ex();
    void i_do_send(retained<socket_r> socket, int type);
    void i_on_send(uint32_t error, uint32_t bytes, retained<socket_r> socket, int type);
    void i_do_recv_header(retained<socket_r> socket, int type);
    void i_on_recv_header(uint32_t error, uint32_t bytes, retained<socket_r> socket, int type);
    void i_do_recv_body(retained<socket_r> socket, int type, uint32_t length);
    void i_on_recv_body(uint32_t error, uint32_t bytes, retained<socket_r> socket, int type);
    void i_evaluate(retained<socket_r> socket, int type, const char* text);
    void i_do_timeout(retained<socket_r> socket);
    void i_fail(int code);
    void check_next_sock_info();
    void i_set_status(int type, bool ok);
    bool i_should_callback(int error, int type);
    bool i_is_current(const retained<socket_r>& socket) const;

    std::recursive_mutex lock_;
    std::deque<authenticate::zq_sock_info_t*> queue_;
    authenticate::zq_protocol_header_t header_{};
    authenticate::zq_sock_info_t* current_ = nullptr;
    std::string request_;
    std::vector<char> reply_;
    auth_info_t auth_;
    connect_manager_t* manager_ = nullptr;
    int mode_ = 0;
    connect_policy_t* policy_ = nullptr;
    int should_ret_ = 0;
    int received_ = 0;
    int pending_ = 0;
    timer_r timer_;
    bool replied_ = false;
    connect_timing_t timing_;
};
