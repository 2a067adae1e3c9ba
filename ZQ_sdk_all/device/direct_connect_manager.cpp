#include "device/direct_connect_manager.h"

#include "bas/mem.h"
#include "device/relay_connect_manager.h"

#include <cerrno>

direct_connect_manager::direct_connect_manager(NETWORK_TYPE type) : type_(type) {}

void direct_connect_manager::connect(const char* host, unsigned short port, callback_m* callback, int timeout_ms)
{
    // The timed connection is the relay path's; this adds the network type.
    done_cb done(callback);
    const int type = type_;
    relay_connect_manager* m = mem_create_object<relay_connect_manager>();
    if (!m) {
        done(ENOMEM, socket_r(), type);
        return;
    }
    m->connect(host, port,
               relay_connect_manager::done_cb([done, type](int error, socket_r s) { done(error, s, type); }),
               timeout_ms);
    m->release(); // its handlers keep it until it has reported
}
