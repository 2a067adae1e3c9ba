/*
 * Callers reach a tree node through a table of function pointers instead of calling device_t
 * directly. Each handle method fetches the table from the final handle class, passes its own node
 * pointer as the first argument and wraps a returned node in a new handle. The module registers
 * its table under the uid held by the final class, which ties the two sides together. Returned
 * handles own nothing, so they are usable only while the tree or another owner keeps the node.
 */
#pragma once
// Client handle of the device-tree node module ("uid.impl.device.device").
// Wrapping a node pointer takes no reference; x_new_instance creates a node
// and gives the handle its first reference.

#include "bas/object_ix.h"
#include "device/device_t.h"

// Slots are reached by their offset, so all code using the table must be built with the same
// order. Inserting a slot in the middle shifts those after it.
struct device_vtbl_m : vtbl_m {
    void (*get_device_config)(device_t*, _DEVICE_COMMAND, _DEVICE_NODE_CONFIG**, int*);
    void (*set_device_config)(device_t*, _DEVICE_COMMAND, const _DEVICE_NODE_CONFIG*, int);
    device_t* (*get_parent)(device_t*);
    void (*clear_children_list)(device_t*);
    int (*get_children_count)(device_t*);
    device_t* (*get_child_at)(device_t*, unsigned);
    void (*append_child)(device_t*, device_t*);
    void (*remove_child)(device_t*, device_t*);
    bool (*delete_child_from_list)(device_t*, device_t*);
    device_t* (*get_channel)(device_t*, unsigned);
    void (*set_online)(device_t*, bool);
    bool (*is_online)(device_t*);
    void (*set_valid)(device_t*, bool);
    bool (*is_valid)(device_t*);
    device_t* (*add_channel)(device_t*, unsigned);
};

// H is the final handle class itself, so vtbl() is resolved at compile time and nodes come back as
// H rather than as this layer.
template <class H, class Base>
class device_ix : public Base {
public:
    using Base::Base;
    void get_device_config(_DEVICE_COMMAND command, _DEVICE_NODE_CONFIG** out, int* out_length)
    {
        H::vtbl()->get_device_config(this->x_self(), command, out, out_length);
    }
    void set_device_config(_DEVICE_COMMAND command, const _DEVICE_NODE_CONFIG* record, int length)
    {
        H::vtbl()->set_device_config(this->x_self(), command, record, length);
    }
    // For a node without a parent this is a handle around a null pointer, so test it before
    // calling through it.
    H get_parent() { return H(H::vtbl()->get_parent(this->x_self())); }
    void clear_children_list() { H::vtbl()->clear_children_list(this->x_self()); }
    int get_children_count() { return H::vtbl()->get_children_count(this->x_self()); }
    H get_child_at(unsigned index) { return H(H::vtbl()->get_child_at(this->x_self(), index)); }
    void append_child(H child) { H::vtbl()->append_child(this->x_self(), child.x_self()); }
    void remove_child(H child) { H::vtbl()->remove_child(this->x_self(), child.x_self()); }
    bool delete_child_from_list(H child) { return H::vtbl()->delete_child_from_list(this->x_self(), child.x_self()); }
    H get_channel(unsigned index) { return H(H::vtbl()->get_channel(this->x_self(), index)); }
    void set_online(bool online) { H::vtbl()->set_online(this->x_self(), online); }
    bool is_online() { return H::vtbl()->is_online(this->x_self()); }
    void set_valid(bool valid) { H::vtbl()->set_valid(this->x_self(), valid); }
    bool is_valid() { return H::vtbl()->is_valid(this->x_self()); }
    H add_channel(unsigned index) { return H(H::vtbl()->add_channel(this->x_self(), index)); }
};

class device_r : public device_ix<device_r, object_ix_ex<device_r, device_t, device_vtbl_m>> {
public:
    using device_ix::device_ix;
    static constexpr const char* x_uid = "uid.impl.device.device";
    static constexpr bool x_waits = true;
};

void device_module_register();
