#pragma once
// One node of the device tree ("uid.impl.device.device"): the root, a group,
// a device or a channel of a multi-channel device. It owns its records and
// every text in them, holds one reference of each child, and keeps two
// counters for paging: the valid children and the valid devices below it.
// A node has no lock: callers work under the device manager's lock.

#include "bas/bio_base_t.h"
#include "device/device_tree_types.h"

#include <cstdint>
#include <map>
#include <vector>

class device_t : public bio_base_t<device_t> {
public:
    device_t();
    virtual ~device_t();

    // Operations of the module table.
    void get_device_config(_DEVICE_COMMAND command, _DEVICE_NODE_CONFIG** out, int* out_length);
    void set_device_config(_DEVICE_COMMAND command, const _DEVICE_NODE_CONFIG* record, int length);
    device_t* get_parent() const { return parent_; }
    void clear_children_list();
    int get_children_count() const { return valid_count_; }
    device_t* get_child_at(unsigned index) const;
    // Takes over the caller's reference. A node that hangs in another list is
    // taken out of it first; the node itself or one of this node's ancestors
    // is refused (the caller keeps its reference).
    void append_child(device_t* child);
    void remove_child(device_t* child);
    bool delete_child_from_list(device_t* child);
    // The channel node of that channel index, or null when the device lists
    // none: a lookup changes nothing. A node keeps answering for its index
    // wherever sorting puts it.
    device_t* get_channel(unsigned index);
    // The same, making the node (valid, without a record) when the device has
    // none yet: only the indexes the device lists get a node.
    device_t* add_channel(unsigned index);
    void set_online(bool online) { online_ = online; }
    bool is_online() const { return online_; }
    void set_valid(bool valid);
    bool is_valid() const { return valid_; }

    // Used by the device manager directly.
    unsigned get_all_children_count() const { return static_cast<unsigned>(children_.size()); }
    device_t* get_all_child_at(unsigned index) const;
    void add_child_into_list(device_t* child);
    void delete_all_child_from_list();
    uint32_t& get_dev_node_count() { return dev_count_; }
    int32_t& get_valid_count() { return valid_count_; }
    void set_parent(device_t* parent) { parent_ = parent; }

    // The stored id and kind (0 and NODE_TYPE_NONE without a record).
    int32_t id() const { return config_ ? config_->id : 0; }
    _NODE_TYPE type() const { return config_ ? config_->type : NODE_TYPE_NONE; }
    // The payload of the node's kind, or null.
    _DEVICE_NODE_INFO* device_info() const;
    _GROUP_NODE_INFO* group_info() const;
    _CHANNEL_NODE_INFO* channel_info() const;
    // The name the tree sorts by: group name, device Name or channel name.
    const char* display_name() const;
    // Whether node is this node or one of its ancestors.
    bool is_self_or_ancestor(const device_t* node) const;

private:
    enum class layout_t : uint8_t { none, device, group, channel };

    static layout_t i_layout_of(int32_t type);
    // What this node adds to its parent's device count.
    uint32_t i_device_weight() const;
    void i_add_devices_up(uint32_t n);
    void i_remove_devices_up(uint32_t n);
    void i_free_payload();
    void i_forget_channel(device_t* child);

    _DEVICE_NODE_CONFIG* config_ = nullptr;
    _DEVICE_TRANSFER_INFO* transfer_ = nullptr;
    device_t* parent_ = nullptr;
    std::vector<device_t*> children_;
    // Channel index -> channel child, for the children get_channel made.
    std::map<unsigned, device_t*> channels_;
    int64_t channel_index_ = -1; // the index this node was made for, or -1
    bool online_ = false;
    bool valid_ = true;
    layout_t layout_ = layout_t::none;
    int32_t valid_count_ = 0;
    uint32_t dev_count_ = 0;
};
