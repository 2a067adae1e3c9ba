#pragma once
// Connection manager of connect mode 1: runs the direct, relay and NAT paths
// at the same time and passes each path's outcome, one at a time, to the
// driver as a socket record.
//
// The paths are decided once: get_should_ret prepares the attempts it counts
// and connect starts exactly those, so the driver never waits for a result
// of a path that was not started.

#include "bas/bio_base_t.h"
#include "bas/callback.h"
#include "device/connect_manager_t.h"
#include "net/socket_r.h"

#include <mutex>

class direct_connect_t;
class nat_connect_t;
class relay_connect_t;

class connect2_device_t : public connect_manager_t, public bio_base_t<connect2_device_t> {
public:
    using record_cb = bas::callback<void(authenticate::zq_sock_info_t*)>;

    // NAT attempts alive at which no further one is made.
    static constexpr int k_max_nat_attempts = 1023;

    connect2_device_t() = default;
    ~connect2_device_t() override;

    void connect(callback_m* callback, auth_info_t* auth, bool relay, bool direct, bool nat) override;
    void rly_connect(const char* host, unsigned short port, callback_m* callback) override;
    int get_should_ret() override;

    void i_on_connect(int error, socket_r socket, int type, int need_auth, const char* text, const record_cb& cb);

private:
    // Makes the attempt objects of the paths that can run; returns their count.
    int i_calc_should_ret();

    std::recursive_mutex lock_;
    direct_connect_t* direct_conn_ = nullptr;
    nat_connect_t* nat_conn_ = nullptr;
    relay_connect_t* relay_conn_ = nullptr;
    bool prepared_ = false;
    int planned_ = 0;
};
