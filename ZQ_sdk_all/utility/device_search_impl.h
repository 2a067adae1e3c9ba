#pragma once
// Engine of the LAN device search: finds the local network, runs the
// broadcast and/or multicast transport on its strand, builds the requests
// and hands every parsed reply to the client's callback.

#include "bas/active_object_tt.h"
#include "bas/callback.h"
#include "utility/device_search_records.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class search_server_t;

class device_search_impl : public bas::active_object_tt<device_search_impl> {
public:
    using result_cb = bas::callback<void(_DEVICE_SEARCH_RES_INL, int)>;

    // Requests.
    static constexpr int k_search = 0;
    static constexpr int k_reset_ip = 3;
    static constexpr int k_config = 4;

    device_search_impl();
    ~device_search_impl();

    // The client's result callback.
    callback_m* hook_evt_device_search(callback_m* cb) { return bas::bio_evt_connect(callback_, cb); }

    // Finds the network (the given one first when the configuration says
    // so) and makes the transports of the mode. 0 or
    // DEVICE_SEARCH_E_NO_NETWORK.
    int init(const _LOCAL_NET_INFO& given, uint32_t mode, uint32_t interval_s, const device_search_config_t& config);
    // Marks the engine closing; true for the call that did it.
    bool clear();
    bool is_closing() const;

    // Copies of the texts of the next reset or configuration request; sent
    // by send and freed after it.
    void set_reset_ip(const _RESET_IP_INL& reset);
    void set_config_info(const _CONFIG_SN_LOT_UPDATE_INFO& config);
    bool has_config_ip() const { return config_.IP && config_.IP[0]; }

    // Builds the request for each transport and hands it over; frees the
    // stored texts. 0.
    int send(int request);
    // The request text for a transport type (1 broadcast, 2 multicast), as a
    // heap text (mem_free).
    char* exec_send(int request, int server_type) const;

    // The request text from its parts; time is the "Time" text.
    static char* build_request(int request, int server_type, const _LOCAL_NET_INFO& net,
                               const _RESET_IP_INL& reset, const _CONFIG_SN_LOT_UPDATE_INFO& config,
                               const char* time);
    // The phone's local time as 14 digits, yyyyMMddHHmmss.
    static std::string time2string();
    // Upper-case MD5 of the address, the salt and the time.
    static std::string make_key(const char* ip, const char* time);

    const _LOCAL_NET_INFO& local_net() const { return net_; }
    size_t server_count() const { return servers_.size(); }

    // Returns once no reply is being handed to the client; after clear, none
    // is handed over any more.
    void wait_delivery();

    void i_while_init_slots();
    void i_while_reset_slots();
    void i_while_close();

private:
    void on_search(_DEVICE_SEARCH_RES_INL record, int code);
    int create_server(uint32_t mode, uint32_t interval_s, const device_search_config_t& config);
    void resource_release();

    result_cb callback_;
    result_cb result_slot_;
    char* request_ = nullptr;
    int64_t closing_ = 0;
    _RESET_IP_INL reset_{};
    _CONFIG_SN_LOT_UPDATE_INFO config_{};
    std::vector<search_server_t*> servers_;
    _LOCAL_NET_INFO net_{};
    std::recursive_mutex delivery_;
};
