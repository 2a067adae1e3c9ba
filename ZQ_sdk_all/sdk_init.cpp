#include "sdk_init.h"

#include "bas/asio_strand_t.h"
#include "bas/mem.h"

#include <mutex>

// Registration functions of the library's modules, run by sdk_init in this
// order. A module that lands adds its function here in its step:
//   1 ipc (mutex, event2), timer (timer, times)
//   2 bitmap_module_register        3 codec_module_register
//   4 device_module_register        5 device_manager_module_register
//   6 server_module_register        7 nat2_module_register
//   8 net_module_register (socket, udp_socket, connector, acceptor)
//   9 local_record_module_register, local_playback_module_register,
//     device_search_module_register, local_capture_module_register
//  10 xml_module_register
// The strand module registers only from its static initialiser.
void ipc_module_register();
void timer_module_register();
void xml_module_register();
void bitmap_module_register();
void codec_module_register();
void device_module_register();
void device_manager_module_register();
void local_record_module_register();
void local_playback_module_register();
void local_capture_module_register();
void device_search_module_register();
void net_module_register();
void nat2_module_register();
void server_module_register();

namespace {

void (*const k_registrations[])() = {
    &ipc_module_register,   // 1
    &timer_module_register, // 1
    &bitmap_module_register, // 2
    &codec_module_register,  // 3
    &device_module_register, // 4
    &device_manager_module_register, // 5
    &server_module_register, // 6
    &nat2_module_register,  // 7
    &net_module_register,   // 8
    &local_record_module_register,   // 9
    &local_playback_module_register, // 9
    &device_search_module_register,  // 9
    &local_capture_module_register,  // 9
    &xml_module_register,   // 10
};

std::once_flag g_strand_service_once;

} // namespace

// Held for the life of the process, never released.
strand_service* g_sdk_strand_service = nullptr;

extern "C" int sdk_init(void)
{
    for (auto registration : k_registrations)
        registration();
    std::call_once(g_strand_service_once, [] {
        g_sdk_strand_service = mem_create_object<strand_service>(2);
    });
    return 0;
}
