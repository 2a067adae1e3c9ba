// Registration of "uid.impl.device.device", and the library's shared
// pinyin converter.
#include "device/device_r.h"
#include "device/hzconvert_t.h"

// Constant-initialised, so it is ready before any static registration runs.
constinit hzconvert_t g_hz_converter(CODE_TYPE_UTF8);

// Forwards each table slot to the device_t member of the same name.
struct _bio_binder_device_ {
    // Each slot is a plain function pointer, so the node comes in as an explicit first argument
    // and takes the place of this. Nothing is checked here: d must not be null, and other
    // arguments reach device_t as given.
    static void get_device_config(device_t* d, _DEVICE_COMMAND c, _DEVICE_NODE_CONFIG** out, int* n)
    {
        d->get_device_config(c, out, n);
    }
    static void set_device_config(device_t* d, _DEVICE_COMMAND c, const _DEVICE_NODE_CONFIG* r, int n)
    {
        d->set_device_config(c, r, n);
    }
    // The nodes returned by this and the other lookups are borrowed: device_t adds no reference
    // for the caller.
    static device_t* get_parent(device_t* d) { return d->get_parent(); }
    static void clear_children_list(device_t* d) { d->clear_children_list(); }
    static int get_children_count(device_t* d) { return d->get_children_count(); }
    static device_t* get_child_at(device_t* d, unsigned i) { return d->get_child_at(i); }
    static void append_child(device_t* d, device_t* c) { d->append_child(c); }
    static void remove_child(device_t* d, device_t* c) { d->remove_child(c); }
    // Unlike remove_child, this does not release c: on true, the reference the list held is the
    // caller's to keep or drop.
    static bool delete_child_from_list(device_t* d, device_t* c) { return d->delete_child_from_list(c); }
    static device_t* get_channel(device_t* d, unsigned i) { return d->get_channel(i); }
    static device_t* add_channel(device_t* d, unsigned i) { return d->add_channel(i); }
    static void set_online(device_t* d, bool f) { d->set_online(f); }
    static bool is_online(device_t* d) { return d->is_online(); }
    static void set_valid(device_t* d, bool f) { d->set_valid(f); }
    static bool is_valid(device_t* d) { return d->is_valid(); }
};

namespace {
// Must stay defined above g_device_registered: globals of one source file are initialised in order
// of definition, so the tables exist before the registration that uses them.
bio_table_set_t<device_vtbl_m> g_device_tables;
}

void device_module_register()
{
    // Slots are assigned by name, so the order here need not follow device_vtbl_m, where
    // add_channel comes last. A slot added to that struct needs its own line here.
    bio_register_tables<device_t>(g_device_tables, device_r::x_uid, [](device_vtbl_m& m) {
        using b = _bio_binder_device_;
        m.get_device_config = &b::get_device_config;
        m.set_device_config = &b::set_device_config;
        m.get_parent = &b::get_parent;
        m.clear_children_list = &b::clear_children_list;
        m.get_children_count = &b::get_children_count;
        m.get_child_at = &b::get_child_at;
        m.append_child = &b::append_child;
        m.remove_child = &b::remove_child;
        m.delete_child_from_list = &b::delete_child_from_list;
        m.get_channel = &b::get_channel;
        m.add_channel = &b::add_channel;
        m.set_online = &b::set_online;
        m.is_online = &b::is_online;
        m.set_valid = &b::set_valid;
        m.is_valid = &b::is_valid;
    });
}

namespace {
// The initialiser hands the register function to the autorun helper while globals are being
// initialised.
int g_device_registered = _autorun_help_get_result_(device_module_register);
}
