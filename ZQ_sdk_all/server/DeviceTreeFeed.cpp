/*
 * Turns parsed web-service replies into nodes and records of the device tree. A list reply is
 * checked whole first and then applied under the tree's lock, so a refused one changes nothing in
 * the tree. The group list places device ids under their groups and remembers them; the device
 * list that follows fills in the records and deletes remembered devices it does not name. Transfer
 * settings come last, since they need the devices' records and skip the ids left over from that
 * deletion.
 */
#include "server/DeviceTreeFeed.h"

#include "bas/mem.h"
#include "bas/times_t.h"
#include "server/SoapWalk.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// The element name is the member's own name; where they differ, SOAP_HEAP_AS names the element, as
// for GuId below.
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

// type must match the struct behind info, which is passed untyped. The record and its texts are
// lent for the call only: callers free them or let them go out of scope right afterwards. The null
// last member means no transfer servers are given.
void store(device_r node, int32_t id, _NODE_TYPE type, void* info)
{
    _DEVICE_NODE_CONFIG config{id, type, info, nullptr};
    node->set_device_config(DEVICE_COMMAND_NODE, &config, k_device_node_config_length);
}

// An entry's "ID": 0 when absent; false when present but not an integer.
bool read_id(const CXml& entry, int32_t& id, bool& present)
{
    // Moving to a child changes the cursor, so a copy is moved and the entry stays where it was.
    CXml c(entry);
    id = 0;
    present = c.first_child("ID");
    if (!present)
        return true;
    char* text = c.get_string();
    int value = 0;
    bool ok = SoapWalk::whole_int(text, value);
    mem_free(text);
    id = value;
    return ok;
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

// Parses "index:name" from a piece of text that is bounded by length, not by a terminator.
// "3:Front:Door" gives index 3 and name "FrontDoor"; "12" gives 12 and an empty name.
bool DeviceTreeFeed::parse_channel(const char* entry, size_t length, uint32_t& index, std::string& name)
{
    const char* colon = static_cast<const char*>(std::memchr(entry, ':', length));
    size_t digits = colon ? static_cast<size_t>(colon - entry) : length;
    // Four digits cap the index at 9999, so the sum below cannot overflow; ":x" and "12345:x" are
    // refused.
    if (digits == 0 || digits > 4)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (entry[i] < '0' || entry[i] > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(entry[i] - '0');
    }
    // Both outputs are written only after every digit has passed, so a refused entry leaves them
    // as they were.
    index = v;
    name.clear();
    if (colon) {
        for (const char* p = colon + 1; p < entry + length && name.size() < k_max_channel_name; ++p)
            if (*p != ':')
                name += *p;
    }
    return true;
}

// Renames a known group without moving it, even when parent_id differs from where it hangs. A new
// group needs its parent in the tree already, so within one list a parent has to come before its
// children.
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

// Puts a device under a group, or under the root when the group is unknown. A new node gets no
// record here; the device list supplies it.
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
        // The node leaves its old parent before it joins the new one, so it never hangs in two
        // child lists; the local handle keeps it alive in between.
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
    // Reached only when the device has a node; this set is what sweep_unlisted_devices later
    // compares with the device list.
    grouped_device_ids_.insert(device_id);
}

bool DeviceTreeFeed::apply_group_list(const CXml& result)
{
    if (!tree_)
        return false;
    std::vector<CXml> entries;
    if (!SoapWalk::entries(result, "GroupInfo", k_max_list_nodes, entries))
        return false;
    // Everything is checked before the tree is touched.
    std::vector<int32_t> ids(entries.size(), 0);
    // Counts groups plus the devices they name: three groups with 10, 0 and 5 devices make 18.
    size_t nodes = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        bool present = false;
        if (!read_id(entries[i], ids[i], present))
            return false;
        CXml devices;
        // A negative count is raised to 0, as it would turn into a huge number when made unsigned.
        if (SoapWalk::child(entries[i], "Devices", devices))
            nodes += static_cast<size_t>(std::max(devices.child_count(), 0));
        if (nodes > k_max_list_nodes)
            return false;
    }
    begin_group_list();
    tree_->lock();
    for (size_t i = 0; i < entries.size(); ++i) {
        const CXml& at = entries[i];
        const int id = ids[i];
        char* name = SoapWalk::child_text(at, "Name");
        char* comment = SoapWalk::child_text(at, "Comment");
        int parent_id = SoapWalk::child_int(at, "ParentID", 0, -1);
        CXml devices;
        int listed = SoapWalk::child(at, "Devices", devices) ? devices.child_count() : 0;
        // The group must exist before its devices are placed, or place_device_node would not find
        // it and would hang new devices under the root.
        update_group_node(parent_id, id, name, comment);
        // The walk starts at the first "int" child but the count covers children of any name, so
        // it also stops when the siblings run out.
        if (listed > 0 && devices.first_child("int")) {
            for (int d = 0; d < listed; ++d) {
                place_device_node(id, devices.get_int(-1));
                if (!devices.next_sibling(nullptr))
                    break;
            }
        }
        mem_free(name);
        mem_free(comment);
    }
    // An empty list skips this step, so it does not clear the groups; the device list makes its
    // matching call even when empty.
    if (!ids.empty())
        tree_->clear_invalid_group(ids.data(), static_cast<int>(ids.size()));
    tree_->unlock();
    return true;
}

bool DeviceTreeFeed::apply_device_list(const CXml& result, const char* server_time, int32_t use_transfer_service)
{
    if (!tree_)
        return false;
    std::vector<CXml> entries;
    if (!SoapWalk::entries(result, "DeviceInfo", k_max_list_nodes, entries))
        return false;
    // Everything is checked before the tree is touched: the ids, and the
    // nodes the list makes (one per device, one per channel entry at most).
    std::vector<int32_t> ids(entries.size(), 0);
    // Tells an entry without an ID from one whose ID is 0, since both leave 0 in ids.
    std::vector<bool> has_id(entries.size(), false);
    size_t nodes = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        bool present = false;
        if (!read_id(entries[i], ids[i], present))
            return false;
        has_id[i] = present;
        char* channel = SoapWalk::child_text(entries[i], "Channel");
        // One channel more than there are commas: "1:A,2:B,3:C" adds 3, which with the device
        // itself makes 4 nodes.
        if (channel)
            nodes += 1 + static_cast<size_t>(std::count(channel, channel + std::strlen(channel), ','));
        mem_free(channel);
        if (nodes > k_max_list_nodes)
            return false;
    }
    begin_device_list();
    // 0 stands for no server time; the online state is then not computed.
    const int64_t now = server_time ? bas::times_t::string2time(server_time) : 0;
    tree_->lock();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (has_id[i])
            listed_device_ids_.insert(ids[i]);
        if (ids[i] != 0) // 0 names no device (it is the root)
            i_apply_device(entries[i], ids[i], now, use_transfer_service);
    }
    // Has to wait until the loop has collected every listed id, or devices named later in the list
    // would be deleted.
    sweep_unlisted_devices();
    tree_->clear_invalid_device(ids.empty() ? nullptr : ids.data(), static_cast<int>(ids.size()));
    tree_->unlock();
    return true;
}

// Creates or refreshes one device and rebuilds its channels. The caller holds the tree's lock and
// has excluded id 0.
void DeviceTreeFeed::i_apply_device(const CXml& at, int32_t id, int64_t now, int32_t use_transfer_service)
{
    device_r node(tree_->find_device_by_id(id));
    if (!node) {
        node = device_r(tree_->get_node(id, NODE_TYPE_DEVICE));
        if (!node)
            return;
        // New devices start under the root; the next group list moves them.
        device_r(tree_->get_root())->append_child(node);
    }
    _DEVICE_NODE_INFO info;
    // Zeroed so that texts the entry lacks are null, which the tests below rely on.
    std::memset(&info, 0, sizeof(info));
    info.UseTransferService = use_transfer_service;
    SoapWalk::read_fields(at, k_list_fields, &info);
    // Channels follow their device's state; one whose state is not computed
    // counts as online.
    bool online = true;
    if (now != 0 && info.LastUpdate) {
        int64_t last = bas::times_t::string2time(info.LastUpdate);
        // An age of exactly the window is already offline; a last update later than the server's
        // time counts as online.
        online = now - last < k_online_window || now < last;
        node->set_online(online);
    }
    std::string channels = info.Channel ? info.Channel : "";
    // A comma after at least one character makes a multi-channel device: "1:A,2:B" is one, "1:A"
    // and ",1:A" are not.
    size_t comma = channels.find(',');
    _NODE_TYPE type = comma != std::string::npos && comma > 0 ? NODE_TYPE_MULTI_DEVICE : NODE_TYPE_DEVICE;
    store(node, id, type, &info);
    tree_->update_sn(node, info.SN);
    // The entry names all the device's channels: a device listed again with
    // fewer (or, now single, none) keeps none of the old ones.
    node->clear_children_list();
    if (type == NODE_TYPE_MULTI_DEVICE) {
        size_t pos = 0;
        // For "1:A,,x,3:C" pos runs 0, 4, 5, 7: channel 1 is made, the empty piece and "x" are
        // skipped, channel 3 is made, and pos 11 passes the size 10 and ends the loop. With a
        // trailing comma pos equals the size and gives one more empty piece.
        while (pos <= channels.size()) {
            size_t end = channels.find(',', pos);
            if (end == std::string::npos)
                end = channels.size();
            uint32_t index = 0;
            std::string name;
            if (end > pos && parse_channel(channels.data() + pos, end - pos, index, name)) {
                // One node per index named, however high the index.
                device_r channel(node->add_channel(index));
                if (channel) {
                    channel->set_online(online);
                    // A channel's record carries the id of its device; the index tells the
                    // channels apart.
                    _CHANNEL_NODE_INFO ch{static_cast<int32_t>(index), const_cast<char*>(name.c_str())};
                    store(channel, id, NODE_TYPE_CHANNEL, &ch);
                }
            }
            pos = end + 1;
        }
    }
    // Must come after store and update_sn, which still read these texts, and must use the table
    // they were read with.
    SoapWalk::free_heap_fields(k_list_fields, &info);
}

void DeviceTreeFeed::sweep_unlisted_devices()
{
    // With either set empty there is nothing to compare; above all, an empty device list must not
    // delete every grouped device.
    if (grouped_device_ids_.empty() || listed_device_ids_.empty())
        return;
    for (int32_t id : listed_device_ids_)
        grouped_device_ids_.erase(id);
    // With 5, 7 and 9 grouped and 5 and 9 listed, only 7 is left and deleted. It stays in the set,
    // so i_apply_transfer_configs passes over it.
    for (int32_t id : grouped_device_ids_) // ascending
        tree_->delete_node(id);
}

void DeviceTreeFeed::apply_transfer_configs(const std::list<_ZQDeviceTransferConfig*>& configs,
                                            const std::list<ZQTransferServiceInfoEx*>& services)
{
    if (!tree_)
        return;
    // Under the tree's lock, like the list feeds: a reader holding the lock
    // never meets a record half written.
    tree_->lock();
    i_apply_transfer_configs(configs, services);
    tree_->unlock();
}

// The caller holds the tree's lock. Entries of both lists must not be null, as they are read
// without a test.
void DeviceTreeFeed::i_apply_transfer_configs(const std::list<_ZQDeviceTransferConfig*>& configs,
                                              const std::list<ZQTransferServiceInfoEx*>& services)
{
    for (const _ZQDeviceTransferConfig* c : configs) {
        if (grouped_device_ids_.count(c->DeviceID))
            continue; // deleted by the last sweep
        device_r node(tree_->find_device_by_id(c->DeviceID));
        if (!node)
            continue; // a device the tree no longer holds: the others still apply
        _DEVICE_NODE_CONFIG* record = nullptr;
        int length = 0;
        node->get_device_config(DEVICE_COMMAND_NODE, &record, &length);
        // The type test guards the cast below: only device records hold a _DEVICE_NODE_INFO.
        if (!record || !record->info || !is_device_node_type(record->type))
            continue;
        // Written straight into the node's own record, and kept even when the service id is absent
        // or matches no service.
        static_cast<_DEVICE_NODE_INFO*>(record->info)->UseTransferService = c->UseTransferService;
        if (!c->ServiceID)
            continue;
        for (const ZQTransferServiceInfoEx* s : services) {
            if (!s->TransferServiceID || std::strcmp(s->TransferServiceID, c->ServiceID) != 0)
                continue;
            // Borrows the address texts from the service entry and lives only for this call.
            _DEVICE_TRANSFER_INFO servers{s->NATServerIP1, static_cast<uint32_t>(s->NATServerPort1),
                                          s->NATServerIP2, static_cast<uint32_t>(s->NATServerPort2),
                                          s->RelayServerIP, static_cast<uint32_t>(s->RelayServerPort)};
            _DEVICE_NODE_CONFIG with{record->id, record->type, record->info, &servers};
            node->set_device_config(DEVICE_COMMAND_NODE_TRANSFER, &with, k_device_node_config_length);
            // The first service with the same id wins; later duplicates are ignored.
            break;
        }
    }
}

void DeviceTreeFeed::add_group(int id, const char* name, const char* comment, int parent_id)
{
    // Negative ids are refused here too, while update_group_node refuses only 0.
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
        // A group without a parent is a new one. Comparing parent with node keeps a group that
        // names itself as parent from becoming its own child.
        if (parent && parent != node && !node->get_parent())
            parent->append_child(node);
    }
    tree_->unlock();
}

bool DeviceTreeFeed::set_device_info(device_r device, const CXml& result)
{
    // A reply with none of the known fields is refused, since storing it would replace the
    // device's record with an empty one.
    if (!device || !SoapWalk::any_field(result, k_info_fields))
        return false;
    _DEVICE_NODE_INFO info;
    std::memset(&info, 0, sizeof(info));
    SoapWalk::read_fields(result, k_info_fields, &info);
    // Id 0 keeps the node's id; channels and the online flag stay. The node
    // may have left the tree meanwhile: the request holds it.
    if (tree_)
        tree_->lock();
    // The texts in info have to live until this call returns, so they are freed only after the
    // lock is given up.
    store(device, 0, NODE_TYPE_DEVICE, &info);
    if (tree_)
        tree_->unlock();
    SoapWalk::free_heap_fields(k_info_fields, &info);
    return true;
}
