#pragma once
// Building blocks of the device-tree suites: nodes with records, and a
// recount of the tree's counters from its flags.

#include "device/device_t.h"

#include <gtest/gtest.h>

#include <string>

namespace devtree_test {

// A node holding one reference (the caller's) with the record {id, type}
// and, for groups, channels and devices, a name.
inline device_t* make_node(int32_t id, _NODE_TYPE type, const char* name = nullptr, const char* sn = nullptr)
{
    device_t* node = device_t::create();
    _GROUP_NODE_INFO group{const_cast<char*>(name), nullptr};
    _CHANNEL_NODE_INFO channel{id, const_cast<char*>(name)};
    _DEVICE_NODE_INFO device{};
    device.Name = const_cast<char*>(name);
    device.SN = const_cast<char*>(sn);
    void* info = type == NODE_TYPE_GROUP ? static_cast<void*>(&group)
                 : type == NODE_TYPE_CHANNEL ? static_cast<void*>(&channel)
                                             : static_cast<void*>(&device);
    _DEVICE_NODE_CONFIG record{id, type, name || sn ? info : nullptr, nullptr};
    node->set_device_config(DEVICE_COMMAND_NODE, &record, k_device_node_config_length);
    return node;
}

// The valid devices anywhere below node, counted from the flags.
inline uint32_t recount_devices(const device_t* node)
{
    uint32_t n = 0;
    for (unsigned i = 0; i < node->get_all_children_count(); ++i) {
        const device_t* child = node->get_all_child_at(i);
        if (is_device_node_type(child->type()) && child->is_valid())
            ++n;
        n += recount_devices(child);
    }
    return n;
}

// Every node's counters equal what its children's flags say.
inline void expect_counts_consistent(device_t* node, const std::string& where = "")
{
    int valid = 0;
    for (unsigned i = 0; i < node->get_all_children_count(); ++i) {
        device_t* child = node->get_all_child_at(i);
        EXPECT_EQ(child->get_parent(), node) << where;
        valid += child->is_valid() ? 1 : 0;
        expect_counts_consistent(child, where);
    }
    EXPECT_EQ(node->get_valid_count(), valid) << where << " node " << node->id();
    EXPECT_EQ(node->get_dev_node_count(), recount_devices(node)) << where << " node " << node->id();
}

// The children's ids in list order, as "1,2,3".
inline std::string child_ids(const device_t* node)
{
    std::string s;
    for (unsigned i = 0; i < node->get_all_children_count(); ++i)
        s += (i ? "," : "") + std::to_string(node->get_all_child_at(i)->id());
    return s;
}

} // namespace devtree_test
