#pragma once
// The relay path: connects to the relay, sends the authentication message,
// follows redirects (first in, first out, at most 8 per attempt) and delivers
// the accepted socket as connect type 3 with the relay's reply text.

#include "bas/bio_base_t.h"
#include "bas/callback.h"
#include "bas/retained.h"
#include "bas/timer_r.h"
#include "device/auth_info_t.h"
#include "device/auth_message.h"
#include "net/socket_r.h"

#include <deque>
#include <string>
#include <vector>

// One queued redirect target.
struct redirect_info_t {
    std::string addr;
    unsigned short port = 0;
    bas::callback<void(int, socket_r, int, int, const char*)> callback;
};

class relay_connect_t : public bio_base_t<relay_connect_t> {
public:
    // (error, socket, type 3, need_auth 0, reply text or null)
    using report_cb = bas::callback<void(int, socket_r, int, int, const char*)>;

    static constexpr int k_max_redirects = 8;

    relay_connect_t();
    ~relay_connect_t();

    void set_timing(int connect_ms, int reply_ms)
    {
        connect_ms_ = connect_ms;
        reply_ms_ = reply_ms;
    }

    // Starts one attempt to host:port and reports once through callback. A
    // non-null auth is copied; null keeps the stored one (redirect targets).
    // A null host starts nothing and reports nothing.
    void connect(const char* host, unsigned short port, callback_m* callback, auth_info_t* auth, int);

    int redirects_followed() const { return redirects_; }

private:
    void i_on_connect(int error, socket_r socket, const report_cb& cb);
    void i_on_send(uint32_t error, uint32_t bytes, retained<socket_r> socket, const report_cb& cb);
    void i_on_recv_header(uint32_t error, uint32_t bytes, retained<socket_r> socket, const report_cb& cb);
    void i_on_recv_body(uint32_t error, uint32_t bytes, retained<socket_r> socket, const report_cb& cb);
    void i_on_timeout(retained<socket_r> socket);
    void i_evaluate(retained<socket_r> socket, const char* text, const report_cb& cb);
    bool i_check_next_redirect();
    void i_clear_redirect_list();
    void i_fail(int code, retained<socket_r> socket, const report_cb& cb);

    auth_info_t auth_;
    authenticate::zq_protocol_header_t header_{};
    std::string request_;
    std::vector<char> reply_;
    std::deque<redirect_info_t*> redirects_list_;
    int redirects_ = 0;
    timer_r reply_timer_;
    bool timed_out_ = false; // read on the socket's strand after the close it made
    int connect_ms_ = 10000;
    int reply_ms_ = 20000;
};
