/*
 * Forwards LAN device search calls from a handle to a table of function pointers. Each method of
 * the mixin fetches the table through the handle class and passes the object behind the handle as
 * the first argument, then returns the entry's result unchanged. The table pointer is used
 * directly, so the table has to be available before a call is made.
 */
#pragma once
// Client handle of the LAN device search ("uid.impl.utility.device_search").

#include "bas/object_ix.h"
#include "utility/device_search_t.h"

// Records travel by value, but the texts they point to, such as ip or SN, are not copied with
// them.
struct device_search_vtbl_m : vtbl_m {
    int (*init)(device_search_t*, _DEVICE_SEARCH_PARAM_INL);
    int (*search)(device_search_t*);
    int (*reset_ip)(device_search_t*, _RESET_IP_INL);
    int (*config_info)(device_search_t*, _CONFIG_SN_LOT_UPDATE_INFO);
    int (*uninit)(device_search_t*);
    int (*configure)(device_search_t*, device_search_config_t);
};

template <class H, class Base>
class device_search_ix : public Base {
public:
    using Base::Base;
    int init(const _DEVICE_SEARCH_PARAM_INL& p) { return H::vtbl()->init(this->x_self(), p); }
    int search() { return H::vtbl()->search(this->x_self()); }
    int reset_ip(const _RESET_IP_INL& r) { return H::vtbl()->reset_ip(this->x_self(), r); }
    int config_info(const _CONFIG_SN_LOT_UPDATE_INFO& c) { return H::vtbl()->config_info(this->x_self(), c); }
    int uninit() { return H::vtbl()->uninit(this->x_self()); }
    int configure(const device_search_config_t& c) { return H::vtbl()->configure(this->x_self(), c); }
};

class device_search_r
    : public device_search_ix<device_search_r, object_ix_ex<device_search_r, device_search_t, device_search_vtbl_m>> {
public:
    using device_search_ix::device_search_ix;
    static constexpr const char* x_uid = "uid.impl.utility.device_search";
    static constexpr bool x_waits = true;
};

void device_search_module_register();
