#include "server/DeviceTreeFeed.h"

#include "bas/mem.h"
#include "bas/times_t.h"
#include "server/SoapWalk.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace {

#define NODE_TEXT(f) SOAP_HEAP(_DEVICE_NODE_INFO, f)
#define NODE_INT(f) SOAP_INT(_DEVICE_NODE_INFO, f, -1)

// GetDeviceList's entry, in reading order.
const soap_field_t k_list_fields[] = {
    NODE_TEXT(GuId),         NODE_TEXT(SN),       NODE_TEXT(Name),       NODE_TEXT(URI),
    NODE_TEXT(EthernetURI),  NODE_TEXT(LastUpdate), NODE_INT(MediaType), NODE_TEXT(Channel),
    NODE_INT(Share),         NODE_TEXT(LoginKey), NODE_TEXT(PowerValue), NODE_INT(OpenPrivacy),
    NODE_TEXT(Screenshot),   NODE_INT(Upgrade),   NODE_TEXT(Software),   NODE_TEXT(Description),
};

// GetDeviceInfoByIDNew's result: "ID" fills GuId.
const soap_field_t k_info_fields[] = {
    SOAP_HEAP_AS(_DEVICE_NODE_INFO, GuId, "ID"), NODE_TEXT(SN),     NODE_TEXT(Name),       NODE_TEXT(URI),
    NODE_TEXT(EthernetURI),  NODE_TEXT(LastUpdate), NODE_INT(MediaType), NODE_TEXT(Channel),
    NODE_INT(Share),         NODE_TEXT(LoginKey), NODE_TEXT(PowerValue), NODE_TEXT(Description),
    NODE_INT(Upgrade),       NODE_TEXT(Software), NODE_TEXT(Screenshot), NODE_INT(OpenPrivacy),
};

#undef NODE_TEXT
#undef NODE_INT

void store(device_r node, int32_t id, _NODE_TYPE type, void* info)
{
    _DEVICE_NODE_CONFIG config{id, type, info, nullptr};
    node->set_device_config(DEVICE_COMMAND_NODE, &config, k_device_node_config_length);
}

} // namespace

DeviceTreeFeed::DeviceTreeFeed()
{
    tree_.x_new_instance();
}

DeviceTreeFeed::~DeviceTreeFeed()
{
    tree_.release();
}

bool DeviceTreeFeed::parse_channel(const char* entry, size_t length, uint32_t& index, std::string& name)
{
    const char* colon = static_cast<const char*>(std::memchr(entry, ':', length));
    size_t digits = colon ? static_cast<size_t>(colon - entry) : length;
    if (digits == 0 || digits > 4)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (entry[i] < '0' || entry[i] > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(entry[i] - '0');
    }
    index = v;
    name.clear();
    if (colon) {
        for (const char* p = colon + 1; p < entry + length && name.size() < k_max_channel_name; ++p)
            if (*p != ':')
                name += *p;
    }
    return true;
}

void DeviceTreeFeed::update_group_node(int parent_id, int id, const char* name, const char* comment)
{
    if (id == 0 || !tree_)
        return;
    device_r node(tree_->find_group_by_id(id));
    if (!node) {
        device_r parent(tree_->find_group_by_id(parent_id));
        if (!parent)
            return; // made by the next list, once its parent is there
        node = device_r(tree_->get_node(id, NODE_TYPE_GROUP));
        if (!node)
            return;
        parent->append_child(node);
    }
    _GROUP_NODE_INFO info{const_cast<char*>(name), const_cast<char*>(comment)};
    store(node, id, NODE_TYPE_GROUP, &info);
}

void DeviceTreeFeed::place_device_node(int group_id, int device_id)
{
    if (device_id == 0 || !tree_)
        return;
    device_r node(tree_->find_device_by_id(device_id));
    device_r group(tree_->find_group_by_id(group_id));
    if (!group)
        group = device_r(tree_->get_root());
    if (!group)
        return;
    if (node) {
        device_r parent(node->get_parent());
        if (parent && parent != group) {
            parent->delete_child_from_list(node);
            group->append_child(node);
        }
    } else {
        node = device_r(tree_->get_node(device_id, NODE_TYPE_DEVICE));
        if (!node)
            return;
        group->append_child(node);
    }
    grouped_device_ids_.insert(device_id);
}

void DeviceTreeFeed::apply_group_list(CXml& entry, int count)
{
    if (!tree_)
        return;
    std::vector<int32_t> ids(count > 0 ? static_cast<size_t>(count) : 0, 0);
    tree_->lock();
    CXml at(entry);
    for (int i = 0; i < count; ++i) {
        int id = SoapWalk::child_int(at, "ID", 0, -1);
        ids[static_cast<size_t>(i)] = id;
        char* name = SoapWalk::child_text(at, "Name");
        char* comment = SoapWalk::child_text(at, "Comment");
        int parent_id = SoapWalk::child_int(at, "ParentID", 0, -1);
        CXml devices;
        int listed = SoapWalk::child(at, "Devices", devices) ? devices.child_count() : 0;
        update_group_node(parent_id, id, name, comment);
        if (listed > 0 && devices.first_child("int")) {
            for (int d = 0; d < listed; ++d) {
                place_device_node(id, devices.get_int(-1));
                if (!devices.next_sibling(nullptr))
                    break;
            }
        }
        mem_free(name);
        mem_free(comment);
        at.next_sibling(nullptr);
    }
    if (!ids.empty())
        tree_->clear_invalid_group(ids.data(), static_cast<int>(ids.size()));
    tree_->unlock();
}

void DeviceTreeFeed::apply_device_list(CXml& entry, int count, const char* server_time, int32_t use_transfer_service)
{
    if (!tree_)
        return;
    const int64_t now = server_time ? bas::times_t::string2time(server_time) : 0;
    std::vector<int32_t> ids(count > 0 ? static_cast<size_t>(count) : 0, 0);
    tree_->lock();
    CXml at(entry);
    for (int i = 0; i < count; ++i, at.next_sibling("DeviceInfo")) {
        bool has_id = false;
        {
            CXml c(at);
            has_id = c.first_child("ID");
        }
        int id = SoapWalk::child_int(at, "ID", 0, -1);
        if (has_id) {
            ids[static_cast<size_t>(i)] = id;
            listed_device_ids_.insert(id);
        }
        if (id == 0)
            continue; // names no device (0 is the root)
        device_r node(tree_->find_device_by_id(id));
        if (!node) {
            node = device_r(tree_->get_node(id, NODE_TYPE_DEVICE));
            if (!node)
                continue;
            // New devices start under the root; the next group list moves them.
            device_r(tree_->get_root())->append_child(node);
        }
        _DEVICE_NODE_INFO info;
        std::memset(&info, 0, sizeof(info));
        info.UseTransferService = use_transfer_service;
        SoapWalk::read_fields(at, k_list_fields, &info);
        // Channels follow their device's state; one whose state is not
        // computed counts as online.
        bool online = true;
        if (now != 0 && info.LastUpdate) {
            int64_t last = bas::times_t::string2time(info.LastUpdate);
            online = now - last < k_online_window || now < last;
            node->set_online(online);
        }
        std::string channels = info.Channel ? info.Channel : "";
        size_t comma = channels.find(',');
        _NODE_TYPE type = comma != std::string::npos && comma > 0 ? NODE_TYPE_MULTI_DEVICE : NODE_TYPE_DEVICE;
        store(node, id, type, &info);
        tree_->update_sn(node, info.SN);
        if (type == NODE_TYPE_MULTI_DEVICE) {
            node->clear_children_list();
            size_t pos = 0;
            while (pos <= channels.size()) {
                size_t end = channels.find(',', pos);
                if (end == std::string::npos)
                    end = channels.size();
                uint32_t index = 0;
                std::string name;
                if (end > pos && parse_channel(channels.data() + pos, end - pos, index, name)) {
                    device_r channel(node->get_channel(index));
                    if (channel) {
                        channel->set_online(online);
                        _CHANNEL_NODE_INFO ch{static_cast<int32_t>(index), const_cast<char*>(name.c_str())};
                        store(channel, id, NODE_TYPE_CHANNEL, &ch);
                    }
                }
                pos = end + 1;
            }
        }
        SoapWalk::free_heap_fields(k_list_fields, &info);
    }
    sweep_unlisted_devices();
    tree_->clear_invalid_device(ids.empty() ? nullptr : ids.data(), static_cast<int>(ids.size()));
    tree_->unlock();
}

void DeviceTreeFeed::sweep_unlisted_devices()
{
    if (grouped_device_ids_.empty() || listed_device_ids_.empty())
        return;
    for (int32_t id : listed_device_ids_)
        grouped_device_ids_.erase(id);
    for (int32_t id : grouped_device_ids_) // ascending
        tree_->delete_node(id);
}

bool DeviceTreeFeed::apply_transfer_configs(const std::list<_ZQDeviceTransferConfig*>& configs,
                                            const std::list<ZQTransferServiceInfoEx*>& services)
{
    if (!tree_)
        return false;
    // Under the tree's lock, like the list feeds: a reader holding the lock
    // never meets a record half written.
    tree_->lock();
    bool applied = i_apply_transfer_configs(configs, services);
    tree_->unlock();
    return applied;
}

bool DeviceTreeFeed::i_apply_transfer_configs(const std::list<_ZQDeviceTransferConfig*>& configs,
                                              const std::list<ZQTransferServiceInfoEx*>& services)
{
    for (const _ZQDeviceTransferConfig* c : configs) {
        if (grouped_device_ids_.count(c->DeviceID))
            continue; // deleted by the last sweep
        device_r node(tree_->find_device_by_id(c->DeviceID));
        if (!node)
            return false;
        _DEVICE_NODE_CONFIG* record = nullptr;
        int length = 0;
        node->get_device_config(DEVICE_COMMAND_NODE, &record, &length);
        if (!record || !record->info || !is_device_node_type(record->type))
            continue;
        static_cast<_DEVICE_NODE_INFO*>(record->info)->UseTransferService = c->UseTransferService;
        if (!c->ServiceID)
            continue;
        for (const ZQTransferServiceInfoEx* s : services) {
            if (!s->TransferServiceID || std::strcmp(s->TransferServiceID, c->ServiceID) != 0)
                continue;
            _DEVICE_TRANSFER_INFO servers{s->NATServerIP1, static_cast<uint32_t>(s->NATServerPort1),
                                          s->NATServerIP2, static_cast<uint32_t>(s->NATServerPort2),
                                          s->RelayServerIP, static_cast<uint32_t>(s->RelayServerPort)};
            _DEVICE_NODE_CONFIG with{record->id, record->type, record->info, &servers};
            node->set_device_config(DEVICE_COMMAND_NODE_TRANSFER, &with, k_device_node_config_length);
            break;
        }
    }
    return true;
}

void DeviceTreeFeed::add_group(int id, const char* name, const char* comment, int parent_id)
{
    if (id <= 0 || !tree_)
        return;
    tree_->lock();
    device_r node(tree_->get_node(id, NODE_TYPE_GROUP));
    if (node) {
        _GROUP_NODE_INFO info{const_cast<char*>(name), const_cast<char*>(comment)};
        store(node, id, NODE_TYPE_GROUP, &info);
        // A group the tree already holds stays where it hangs; a new one goes
        // under its parent when the tree knows that parent.
        device_r parent(tree_->find_group_by_id(parent_id));
        if (parent && parent != node && !node->get_parent())
            parent->append_child(node);
    }
    tree_->unlock();
}

void DeviceTreeFeed::set_device_info(device_r device, const CXml& result)
{
    if (!device)
        return;
    _DEVICE_NODE_INFO info;
    std::memset(&info, 0, sizeof(info));
    SoapWalk::read_fields(result, k_info_fields, &info);
    // Id 0 keeps the node's id; channels and the online flag stay. The node
    // may have left the tree meanwhile: the request holds it.
    if (tree_)
        tree_->lock();
    store(device, 0, NODE_TYPE_DEVICE, &info);
    if (tree_)
        tree_->unlock();
    SoapWalk::free_heap_fields(k_info_fields, &info);
}
