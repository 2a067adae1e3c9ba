#pragma once
// The device tree ("uid.impl.device.device_manager"): a root group with id 0,
// groups, devices and channels; lookups by group id, device id and serial;
// pruning of what the platform no longer lists; sorting by name (Chinese
// names by pinyin initials); filtering through the nodes' valid flags; and
// paging through the valid devices in display order.
//
// No operation locks by itself: clients bracket a batch of calls with
// lock()/unlock() (a recursive mutex, so the holder may call in again).

#include "bas/bio_base_t.h"
#include "bas/ipc_r.h"
#include "device/device_t.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

class device_manager_t : public bio_base_t<device_manager_t> {
public:
    device_manager_t();
    ~device_manager_t();

    // Operations of the module table.
    device_t* get_node(int32_t id, _NODE_TYPE type);
    void update_sn(device_t* node, const char* sn);
    device_t* find_group_by_id(int32_t id) const;
    device_t* find_device_by_id(int32_t id) const;
    device_t* find_device_by_sn(const char* sn) const;
    device_t* get_root() const { return root_; }
    void delete_node(int32_t id);
    void clear_invalid_device(const int32_t* ids, int count);
    void clear_invalid_group(const int32_t* ids, int count);
    bool sort(device_t* node, _SORT_MODE mode);
    bool filter(device_t* node, const char* text);
    uint32_t get_all_device_count() const;
    device_t* get_all_device_at(uint32_t index) const;
    void lock();
    void unlock();

    // The name order of the tree: true when a sorts before b.
    static bool compare_node_names(const device_t* a, const device_t* b);

    void sort_device_tree();
    void sort_children(device_t* node);
    bool filter_device_tree(const char* text);
    void filter_children(device_t* node, const char* text);

private:
    using released_t = std::unordered_set<device_t*>;

    // Deletes node with everything below it (children first); keep, when
    // given, stays with an empty list. Released nodes are added to released.
    void delete_device_tree(device_t* node, device_t* keep, released_t& released);
    // Deletes the nodes get_node made that hang nowhere below the root.
    void delete_unattached(released_t& released);
    // Drops released nodes from every map and the all-devices list.
    void forget(const released_t& released);

    device_t* root_ = nullptr;
    std::map<int32_t, device_t*> devices_;
    std::map<int32_t, device_t*> groups_;
    std::map<std::string, device_t*> serials_;
    std::vector<device_t*> all_devices_;
    mutex_r mutex_;
};
