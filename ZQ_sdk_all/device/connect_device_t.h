#pragma once
// Connection manager of connect mode 0: one connection at a time — a direct
// connection to the device's first address and, when that has not succeeded
// within its time limit, one try by NAT traversal (or NAT traversal alone for
// policies 6 and 7). Reports once (error, socket, 0).
//
// Every pending try holds a reference on the manager, so its owner may drop
// the manager at any time. Without the NAT module a NAT try fails at once.

#include "bas/bio_base_t.h"
#include "bas/callback.h"
#include "bas/retained.h"
#include "bas/timer_r.h"
#include "device/connect_manager_t.h"
#include "device/nat2_r.h"
#include "net/connector_r.h"
#include "net/socket_r.h"

#include <cstdint>
#include <mutex>

class connect_device_t : public connect_manager_t, public bio_base_t<connect_device_t> {
public:
    // (error, socket, 0)
    using report_cb = bas::callback<void(int, socket_r, int)>;

    connect_device_t();
    ~connect_device_t() override;

    // The login record and the flags are not used.
    void connect(callback_m* callback, auth_info_t* auth, bool relay, bool direct, bool nat) override;

    int nat_stage() const { return nat_stage_; }

private:
    void i_start_nat(socket_r socket, const report_cb& cb, uint64_t id);
    void i_on_connect(int error, socket_r socket, const report_cb& cb, uint64_t id);
    void i_on_timeout(const report_cb& cb, retained<socket_r> socket, uint64_t id);

    connector_r connector_;
    nat_r nat_;
    timer_r timer_;
    std::mutex lock_;
    uint64_t try_ = 0; // the current try; results of earlier ones are dropped
    bool done_ = false;
    int nat_stage_ = 0; // 1 while the NAT try runs
};
