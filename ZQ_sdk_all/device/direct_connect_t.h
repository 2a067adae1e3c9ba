#pragma once
// The direct path: connects to both of the device's own addresses at once
// and delivers the first connection that succeeds as connect type 1 (not yet
// authenticated). A failure is reported only when it is the last result and
// nothing was delivered.

#include "bas/bio_base_t.h"
#include "bas/callback.h"
#include "net/socket_r.h"

#include <cerrno>
#include <mutex>

class direct_connect_t : public bio_base_t<direct_connect_t> {
public:
    // (error, socket, type 1, need_auth 1, text null)
    using report_cb = bas::callback<void(int, socket_r, int, int, const char*)>;

    void set_connect_timeout(int ms) { connect_ms_ = ms; }

    // An empty text means no address; with none nothing starts or reports.
    void connect(const char* addr1, unsigned short port1, const char* addr2, unsigned short port2,
                 callback_m* callback);

private:
    void i_on_connect(int error, socket_r socket, int network_type, const report_cb& callback);

    std::mutex lock_;
    int started_ = 0;
    int finished_ = 0;
    bool done_ = false;
    int connect_ms_ = 10000;
};
