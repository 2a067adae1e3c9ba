/*
 * Calls a device manager through a table of function pointers, so a client makes no direct call to
 * the implementing class. The mixin's methods fetch the table from H, pass x_self() as the object,
 * unwrap device_r arguments to raw pointers and wrap raw node results again. The concrete handle
 * plugs itself in as H and adds the identifier the module registers under. Nothing here locks by
 * itself, so a client brackets related calls with lock() and unlock().
 */
#pragma once
// Client handle of the device manager ("uid.impl.device.device_manager").
// Node arguments and results are device_r handles that take no reference.

#include "bas/object_ix.h"
#include "device/device_manager_t.h"
#include "device/device_r.h"

// These slots follow those of vtbl_m. Their order and signatures are the contract with the module
// that fills them; a new slot also needs a forwarder and an assignment there.
struct device_manager_vtbl_m : vtbl_m {
    device_t* (*get_node)(device_manager_t*, int32_t, _NODE_TYPE);
    void (*update_sn)(device_manager_t*, device_t*, const char*);
    device_t* (*find_group_by_id)(device_manager_t*, int32_t);
    device_t* (*find_device_by_id)(device_manager_t*, int32_t);
    device_t* (*find_device_by_sn)(device_manager_t*, const char*);
    device_t* (*get_root)(device_manager_t*);
    void (*delete_node)(device_manager_t*, int32_t);
    void (*clear_invalid_device)(device_manager_t*, const int32_t*, int);
    void (*clear_invalid_group)(device_manager_t*, const int32_t*, int);
    bool (*sort)(device_manager_t*, device_t*, _SORT_MODE);
    bool (*filter)(device_manager_t*, device_t*, const char*);
    uint32_t (*get_all_device_count)(device_manager_t*);
    device_t* (*get_all_device_at)(device_manager_t*, uint32_t);
    void (*lock)(device_manager_t*);
    void (*unlock)(device_manager_t*);
};

template <class H, class Base>
class device_manager_ix : public Base {
public:
    using Base::Base;
    // A null result, for example for a negative id, comes back as a device_r built from null.
    device_r get_node(int32_t id, _NODE_TYPE type) { return device_r(H::vtbl()->get_node(this->x_self(), id, type)); }
    void update_sn(device_r node, const char* sn) { H::vtbl()->update_sn(this->x_self(), node.x_self(), sn); }
    device_r find_group_by_id(int32_t id) { return device_r(H::vtbl()->find_group_by_id(this->x_self(), id)); }
    device_r find_device_by_id(int32_t id) { return device_r(H::vtbl()->find_device_by_id(this->x_self(), id)); }
    device_r find_device_by_sn(const char* sn) { return device_r(H::vtbl()->find_device_by_sn(this->x_self(), sn)); }
    device_r get_root() { return device_r(H::vtbl()->get_root(this->x_self())); }
    // Deleting a group also releases what hangs below it, so handles to those nodes go stale as
    // well.
    void delete_node(int32_t id) { H::vtbl()->delete_node(this->x_self(), id); }
    void clear_invalid_device(const int32_t* ids, int count) { H::vtbl()->clear_invalid_device(this->x_self(), ids, count); }
    void clear_invalid_group(const int32_t* ids, int count) { H::vtbl()->clear_invalid_group(this->x_self(), ids, count); }
    // The default mode exists only in this wrapper. A node handle holding null asks for the whole
    // tree to be sorted.
    bool sort(device_r node, _SORT_MODE mode = SORT_MODE_NAME) { return H::vtbl()->sort(this->x_self(), node.x_self(), mode); }
    bool filter(device_r node, const char* text) { return H::vtbl()->filter(this->x_self(), node.x_self(), text); }
    uint32_t get_all_device_count() { return H::vtbl()->get_all_device_count(this->x_self()); }
    device_r get_all_device_at(uint32_t index) { return device_r(H::vtbl()->get_all_device_at(this->x_self(), index)); }
    void lock() { H::vtbl()->lock(this->x_self()); }
    void unlock() { H::vtbl()->unlock(this->x_self()); }
};

class device_manager_r
    : public device_manager_ix<device_manager_r, object_ix_ex<device_manager_r, device_manager_t, device_manager_vtbl_m>> {
public:
    using device_manager_ix::device_manager_ix;
    static constexpr const char* x_uid = "uid.impl.device.device_manager";
    static constexpr bool x_waits = true;
};

void device_manager_module_register();
