// Registration of "uid.impl.nat2".

#include "device/nat2_r.h"
#include "nat2/nat2_t.h"

namespace {

// Adapts the table's untyped self pointer to nat2_t. The cast holds only while self points to a
// nat2_t, the type that the registration below names.
struct _bio_binder_nat2_ {
    static bool connect(void* self, socket_r socket, const char* sn, const char* host1, int port1, const char* host2,
                        int port2, const char* relay_host, int relay_port, ZQConnectPolicy policy, callback_m* cb)
    {
        return static_cast<nat2_t*>(self)->connect(socket, sn, host1, port1, host2, port2, relay_host, relay_port,
                                                   policy, cb);
    }
};

bio_table_set_t<nat2_vtbl_m> g_nat2_tables;

} // namespace

void nat2_module_register()
{
    bio_register_tables<nat2_t>(g_nat2_tables, nat2_r::x_uid,
                                [](nat2_vtbl_m& m) { m.connect = &_bio_binder_nat2_::connect; });
}

// Must stay below g_nat2_tables: dynamic initialisation within one source file runs in order of
// definition, and the registration works on that table.
int g_nat2_registered = _autorun_help_get_result_(nat2_module_register);
