#pragma once
// Base of the connection managers: starts the enabled paths of a connect
// record and hands every path's outcome to the authentication driver as a
// socket record. The base's operations do nothing.

#include "device/auth_info_t.h"
#include "device/connect_info_t.h"
#include "device/connect_timing_t.h"

#include <cstdint>

struct callback_m;

namespace authenticate {
struct zq_sock_info_t;
}

class connect_manager_t {
public:
    connect_manager_t() = default;
    virtual ~connect_manager_t() = default;
    connect_manager_t(const connect_manager_t&) = delete;
    connect_manager_t& operator=(const connect_manager_t&) = delete;

    // callback: bas::callback<void(authenticate::zq_sock_info_t*)>, whose
    // receiver owns each record. Flags in the order relay, direct, NAT.
    virtual void connect(callback_m* callback, auth_info_t* auth, bool relay, bool direct, bool nat);
    virtual void connect(const char* host, unsigned short port, callback_m* callback);
    virtual void connect(const char* host, unsigned short port, void* extra, callback_m* callback);
    virtual void rly_connect(const char* host, unsigned short port, callback_m* callback);
    // How many path results the caller must expect.
    virtual int get_should_ret();

    // Copies the record and clears the flags of the paths its bits disable.
    void set_connect_info(const connect_info_t& info);
    void set_timing(const connect_timing_t& timing) { timing_ = timing; }

    const connect_info_t& connect_info() const { return info_; }
    bool direct_enabled() const { return direct_; }
    bool nat_enabled() const { return nat_; }
    bool relay_enabled() const { return relay_; }

protected:
    connect_info_t info_;
    connect_timing_t timing_;
    bool direct_ = true;
    bool nat_ = true;
    bool relay_ = true;
};

// mode 0: connect_device_t, mode 1: connect2_device_t, other: null.
connect_manager_t* connect_manager_create(int mode);
// Drops the creator's hold on a manager made for that mode.
void connect_manager_release(connect_manager_t* manager, int mode);
