#pragma once
// Fills the web service's device tree from the platform's lists: groups and
// their devices from GetGroupList, device records, channels and online states
// from GetDeviceList, NAT and relay servers from the transfer configurations.
// Runs on the transport's strand; the list feeds hold the tree's lock while
// they apply a whole list.

#include "bas/CXml.h"
#include "device/device_manager_r.h"
#include "device/device_r.h"
#include "server/websvc_records.h"

#include <cstdint>
#include <list>
#include <set>
#include <string>

class DeviceTreeFeed {
public:
    static constexpr int k_online_window = 900; // seconds
    static constexpr size_t k_max_channel_name = 255;

    DeviceTreeFeed();
    ~DeviceTreeFeed();
    DeviceTreeFeed(const DeviceTreeFeed&) = delete;
    DeviceTreeFeed& operator=(const DeviceTreeFeed&) = delete;

    device_manager_r tree() const { return tree_; }

    void begin_group_list() { grouped_device_ids_.clear(); }
    void begin_device_list() { listed_device_ids_.clear(); }
    // `entry` on the first list entry, `count` the number of entries.
    void apply_group_list(CXml& entry, int count);
    void apply_device_list(CXml& entry, int count, const char* server_time, int32_t use_transfer_service);
    bool apply_transfer_configs(const std::list<_ZQDeviceTransferConfig*>& configs,
                                const std::list<ZQTransferServiceInfoEx*>& services);
    // AddGroup's new group; GetDeviceInfoByIDNew's record (result element).
    void add_group(int id, const char* name, const char* comment, int parent_id);
    void set_device_info(device_r device, const CXml& result);

    void update_group_node(int parent_id, int id, const char* name, const char* comment);
    void place_device_node(int group_id, int device_id);
    void sweep_unlisted_devices();

    // One channel entry "index:name": the index is one to four decimal
    // digits before the first ':', the name every later byte but ':' (at
    // most 255 bytes). False for an entry that names no index.
    static bool parse_channel(const char* entry, size_t length, uint32_t& index, std::string& name);

    const std::set<int32_t>& grouped_device_ids() const { return grouped_device_ids_; }
    const std::set<int32_t>& listed_device_ids() const { return listed_device_ids_; }

private:
    bool i_apply_transfer_configs(const std::list<_ZQDeviceTransferConfig*>& configs,
                                  const std::list<ZQTransferServiceInfoEx*>& services);

    device_manager_r tree_;
    std::set<int32_t> grouped_device_ids_;
    std::set<int32_t> listed_device_ids_;
};
