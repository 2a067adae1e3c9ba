#include "device/nat_connect_t.h"

#include "device/connect_errors.h"

nat_connect_t::nat_connect_t(NAT_TYPE type) : strategy_(mem_create_object<nat_strategy_t>(type)) {}

nat_connect_t::~nat_connect_t()
{
    mem_delete_object(strategy_);
}

void nat_connect_t::connect(const char* nat_server1, int port1, const char* nat_server2, int port2,
                            const char* relay, int relay_port, ZQConnectPolicy policy, const char* sn,
                            callback_m* callback)
{
    report_cb report(callback);
    socket_r socket;
    if (!strategy_ || !strategy_->available() || !socket.x_new_instance()) {
        // Nothing would ever answer: fail now.
        i_on_connect(k_err_nat_failed, socket, report);
        return;
    }
    // The completion uses nothing of this attempt, so the module's result
    // reaches the caller also when the attempt is gone by then.
    bas::callback<void(int, socket_r)> done([report](int error, socket_r s) { i_on_connect(error, s, report); });
    strategy_->connect(socket, nat_server1, port1, nat_server2, port2, relay, relay_port, policy, sn, done);
}

void nat_connect_t::i_on_connect(int error, socket_r socket, const report_cb& callback)
{
    callback(error, socket, 2, 1, nullptr);
    if (socket)
        socket.release();
}
