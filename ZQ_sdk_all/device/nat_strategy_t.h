#pragma once
// Chooses the NAT-traversal module of an attempt: type 0 "uid.impl.nat",
// any other "uid.impl.nat2".

#include "device/nat2_r.h"

enum NAT_TYPE : int32_t {
    k_nat_type_nat = 0,
    k_nat_type_nat2 = 1,
};

class nat_strategy_t {
public:
    explicit nat_strategy_t(NAT_TYPE type);
    ~nat_strategy_t();
    nat_strategy_t(const nat_strategy_t&) = delete;
    nat_strategy_t& operator=(const nat_strategy_t&) = delete;

    // Whether the chosen module is registered (an instance was made).
    bool available() const;

    // Forwards to the module; false without one (nothing is started then).
    bool connect(socket_r socket, const char* nat_server1, int port1, const char* nat_server2, int port2,
                 const char* relay, int relay_port, ZQConnectPolicy policy, const char* sn, callback_m* callback);

private:
    nat_r nat_;
    nat2_r nat2_;
    NAT_TYPE type_;
};
