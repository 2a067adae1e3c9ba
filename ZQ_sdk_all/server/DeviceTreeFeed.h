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
#include <vector>

class DeviceTreeFeed {
public:
    static constexpr int k_online_window = 900; // seconds
    static constexpr size_t k_max_channel_name = 255;

    DeviceTreeFeed();
    ~DeviceTreeFeed();
    DeviceTreeFeed(const DeviceTreeFeed&) = delete;
    DeviceTreeFeed& operator=(const DeviceTreeFeed&) = delete;

    device_manager_r tree() const { return tree_; }

    // Nodes one list reply may name or make (entries, the devices its groups
    // list, channels): a larger list is refused as a whole.
    static constexpr size_t k_max_list_nodes = 65536;

    void begin_group_list() { grouped_device_ids_.clear(); }
    void begin_device_list() { listed_device_ids_.clear(); }
    // `result` on the list's result element. A list that cannot be read
    // (other children than its entries, an ID that is no integer, more than
    // k_max_list_nodes nodes) changes nothing and answers false; a readable
    // one is applied whole, an empty one included.
    bool apply_group_list(const CXml& result);
    bool apply_device_list(const CXml& result, const char* server_time, int32_t use_transfer_service);
    // Configurations of devices the tree does not hold are passed over.
    void apply_transfer_configs(const std::list<_ZQDeviceTransferConfig*>& configs,
                                const std::list<ZQTransferServiceInfoEx*>& services);
    // AddGroup's new group; GetDeviceInfoByIDNew's record (result element).
    void add_group(int id, const char* name, const char* comment, int parent_id);
    // False (and the node unchanged) for a result without one of its elements.
    bool set_device_info(device_r device, const CXml& result);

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
    void i_apply_transfer_configs(const std::list<_ZQDeviceTransferConfig*>& configs,
                                  const std::list<ZQTransferServiceInfoEx*>& services);
    void i_apply_device(const CXml& entry, int32_t id, int64_t now, int32_t use_transfer_service);

    device_manager_r tree_;
    std::set<int32_t> grouped_device_ids_;
    std::set<int32_t> listed_device_ids_;
};
