#pragma once
// The LAN device search module object ("uid.impl.utility.device_search"):
// owns the engine between init and uninit; every operation holds its
// recursive lock.

#include "bas/bio_base_t.h"
#include "utility/device_search_records.h"

#include <mutex>

class device_search_impl;

class device_search_t : public bio_base_t<device_search_t> {
public:
    device_search_t();
    ~device_search_t();

    // 0; 1 when already initialised; DEVICE_SEARCH_E_NO_NETWORK.
    int init(_DEVICE_SEARCH_PARAM_INL param);
    // 0; 1 when not initialised.
    int search();
    int reset_ip(_RESET_IP_INL reset);
    int config_info(_CONFIG_SN_LOT_UPDATE_INFO config);
    int uninit();
    // Configuration of the next init: 0; 1 while initialised.
    int configure(device_search_config_t config);

    // The engine, for tests; null when not initialised.
    device_search_impl* x_engine() const { return engine_; }

private:
    device_search_impl* engine_ = nullptr;
    std::recursive_mutex lock_;
    device_search_config_t config_{};
};
