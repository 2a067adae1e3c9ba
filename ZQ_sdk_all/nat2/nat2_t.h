#pragma once
// The module "uid.impl.nat2": connects a socket handle to a device behind a
// NAT by TCP hole punching that the NAT server arranges. One object per
// attempt; the traversal client it drives is process-wide.

#include "bas/active_object_tt.h"
#include "bas/callback.h"
#include "device/connect_info_t.h"
#include "nat2/pj2/xstun_client.h"
#include "nat2/pj2/upnp.h"
#include "net/socket_r.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class nat2_t : public bas::active_object_tt<nat2_t> {
public:
    using result_cb = bas::callback<void(int, socket_r)>;

    nat2_t();
    ~nat2_t();

    // Returns true at once; the outcome arrives once through cb as (code,
    // socket): 0, 0x40700001 (failed) or 0x40700003 (handle no longer valid).
    bool connect(socket_r socket, const char* sn, const char* host1, int port1, const char* host2, int port2,
                 const char* relay_host, int relay_port, ZQConnectPolicy policy, callback_m* cb);

    // The control link's time limit of this object (10000 ms by default).
    void set_time_limit(int ms) { time_limit_ms_ = ms; }

    // The process-wide client's port mapping, as used when the first object
    // creates the client (the defaults otherwise).
    static void set_upnp_config(const upnp_config& config);
    // The process-wide client; null until an object made it (or when it
    // could not be made).
    static xstun_client_t* client();

    static void connected_to_peer(connecter* link, pj_int64_t fd, trav_status_t status, void* user_data);

    static bool is_valid_addr(const char* host);
    static bool need_dns(const char* host);
    // The cached address text of host, or empty.
    static std::string query_url_to_ip(const char* host);
    static bool convert_url_to_ip(const char* host, char* buffer, int size);

private:
    void i_do_connect();
    // Reports code and drops the attempt's reference.
    void i_report(int code);
    static xstun_client_t* i_client_create();

    result_cb cb_;
    socket_r socket_;
    pj_sockaddr_in server_{};
    int64_t start_ms_ = 0;
    int64_t end_ms_ = 0;
    char sn_[20] = {};
    char host1_[52] = {};
    int port1_ = 0;
    char host2_[52] = {};
    int port2_ = 0;
    char relay_[52] = {};
    int relay_port_ = 0;
    ZQConnectPolicy policy_{};
    std::shared_ptr<std::thread> thread_;
    std::mutex lock_;
    int time_limit_ms_ = 10000;
};

void nat2_module_register();
