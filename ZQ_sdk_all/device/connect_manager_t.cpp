/*
 * Supplies the do-nothing base operations of a connection manager, stores its connect record, and
 * makes or releases the manager that belongs to a mode. The base connect calls never invoke their
 * callback.
 */
#include "device/connect_manager_t.h"

#include "bas/mem.h"
#include "device/connect2_device_t.h"
#include "device/connect_device_t.h"

void connect_manager_t::connect(callback_m*, auth_info_t*, bool, bool, bool) {}
void connect_manager_t::connect(const char*, unsigned short, callback_m*) {}
void connect_manager_t::connect(const char*, unsigned short, void*, callback_m*) {}
void connect_manager_t::rly_connect(const char*, unsigned short, callback_m*) {}

int connect_manager_t::get_should_ret()
{
    return 0;
}

// Flags are only cleared here, so a later record with all path bits set does not turn a path on
// again.
void connect_manager_t::set_connect_info(const connect_info_t& info)
{
    info_ = info;
    if (!(info_.paths & k_path_direct))
        direct_ = false;
    if (!(info_.paths & k_path_nat))
        nat_ = false;
    if (!(info_.paths & k_path_relay))
        relay_ = false;
}

connect_manager_t* connect_manager_create(int mode)
{
    switch (mode) {
    case 0: return mem_create_object<connect_device_t>();
    case 1: return mem_create_object<connect2_device_t>();
    default: return nullptr;
    }
}

// The mode must be the one given to connect_manager_create: it selects the type for the cast, and
// a wrong one would cast to a class the object is not. Other modes release nothing.
void connect_manager_release(connect_manager_t* manager, int mode)
{
    if (!manager)
        return;
    // Both live on while a pending try or path still holds them.
    if (mode == 0)
        static_cast<connect_device_t*>(manager)->release();
    else if (mode == 1)
        static_cast<connect2_device_t*>(manager)->release();
}
