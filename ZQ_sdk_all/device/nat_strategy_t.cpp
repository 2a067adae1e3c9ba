/*
 * The constructor fills one handle by type and leaves the other empty; the later calls test the
 * same type, so they reach the handle that was tried.
 */
#include "device/nat_strategy_t.h"

nat_strategy_t::nat_strategy_t(NAT_TYPE type) : type_(type)
{
    if (type_ == k_nat_type_nat)
        nat_.x_new_instance();
    else
        nat2_.x_new_instance();
}

nat_strategy_t::~nat_strategy_t()
{
    nat_.release();
    nat2_.release();
}

bool nat_strategy_t::available() const
{
    return type_ == k_nat_type_nat ? nat_.x_valid() : nat2_.x_valid();
}

bool nat_strategy_t::connect(socket_r socket, const char* nat_server1, int port1, const char* nat_server2,
                             int port2, const char* relay, int relay_port, ZQConnectPolicy policy, const char* sn,
                             callback_m* callback)
{
    if (type_ == k_nat_type_nat) {
        // The callback is not run on this path, so the caller must report the failure itself.
        if (!nat_)
            return false;
        return nat_->connect(socket, sn, nat_server1, port1, nat_server2, port2, relay, relay_port, policy,
                             callback) & 1;
    }
    if (!nat2_)
        return false;
    // The module takes sn second, not next to last as here.
    return nat2_->connect(socket, sn, nat_server1, port1, nat_server2, port2, relay, relay_port, policy, callback) &
           1;
}
