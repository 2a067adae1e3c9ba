// Registration of "uid.impl.device.device_manager".
#include "device/device_manager_r.h"

// Forwards each table slot to the device_manager_t member of the same name.
struct _bio_binder_device_manager_ {
    using m_t = device_manager_t;
    // The table holds plain function pointers, which cannot point at member functions, so the
    // object travels as the first argument and becomes `this` in the call. No forwarder tests m;
    // the caller has to pass a live manager.
    static device_t* get_node(m_t* m, int32_t id, _NODE_TYPE t) { return m->get_node(id, t); }
    static void update_sn(m_t* m, device_t* d, const char* sn) { m->update_sn(d, sn); }
    static device_t* find_group_by_id(m_t* m, int32_t id) { return m->find_group_by_id(id); }
    static device_t* find_device_by_id(m_t* m, int32_t id) { return m->find_device_by_id(id); }
    static device_t* find_device_by_sn(m_t* m, const char* sn) { return m->find_device_by_sn(sn); }
    static device_t* get_root(m_t* m) { return m->get_root(); }
    static void delete_node(m_t* m, int32_t id) { m->delete_node(id); }
    static void clear_invalid_device(m_t* m, const int32_t* ids, int n) { m->clear_invalid_device(ids, n); }
    static void clear_invalid_group(m_t* m, const int32_t* ids, int n) { m->clear_invalid_group(ids, n); }
    static bool sort(m_t* m, device_t* d, _SORT_MODE mode) { return m->sort(d, mode); }
    static bool filter(m_t* m, device_t* d, const char* text) { return m->filter(d, text); }
    static uint32_t get_all_device_count(m_t* m) { return m->get_all_device_count(); }
    static device_t* get_all_device_at(m_t* m, uint32_t i) { return m->get_all_device_at(i); }
    // The other forwarders take no lock. A client must hold this one from a find call until it is
    // done with the returned node, or another thread's delete_node could release the node in
    // between.
    static void lock(m_t* m) { m->lock(); }
    static void unlock(m_t* m) { m->unlock(); }
};

namespace {
// This must stay defined above g_device_manager_registered: objects in one source file are
// initialised in order of definition, and the registration started there uses these tables.
bio_table_set_t<device_manager_vtbl_m> g_device_manager_tables;
}

void device_manager_module_register()
{
    // The identifier is taken from the handle class, so the name registered here and the one the
    // handle carries cannot drift apart.
    bio_register_tables<device_manager_t>(g_device_manager_tables, device_manager_r::x_uid,
                                          [](device_manager_vtbl_m& m) {
                                              using b = _bio_binder_device_manager_;
                                              m.get_node = &b::get_node;
                                              m.update_sn = &b::update_sn;
                                              // A forwarder with the wrong signature fails to
                                              // compile, but a mix-up between slots of equal type
                                              // does not: the group and device lookups by id, the
                                              // two clear_invalid calls, and lock and unlock could
                                              // be swapped unnoticed.
                                              m.find_group_by_id = &b::find_group_by_id;
                                              m.find_device_by_id = &b::find_device_by_id;
                                              m.find_device_by_sn = &b::find_device_by_sn;
                                              m.get_root = &b::get_root;
                                              m.delete_node = &b::delete_node;
                                              m.clear_invalid_device = &b::clear_invalid_device;
                                              m.clear_invalid_group = &b::clear_invalid_group;
                                              m.sort = &b::sort;
                                              m.filter = &b::filter;
                                              m.get_all_device_count = &b::get_all_device_count;
                                              m.get_all_device_at = &b::get_all_device_at;
                                              m.lock = &b::lock;
                                              m.unlock = &b::unlock;
                                          });
}

namespace {
// The initializer hands the registration function to the helper while statics are being set up;
// the variable exists to give that call a place to happen.
int g_device_manager_registered = _autorun_help_get_result_(device_manager_module_register);
}
