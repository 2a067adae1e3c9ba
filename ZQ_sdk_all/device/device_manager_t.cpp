/*
 * Keeps the device tree and the indexes over it: maps by id and serial and a list of devices, all
 * holding raw pointers to the same nodes. get_node creates a node and indexes it but does not
 * attach it to a parent, so a node can exist outside the tree. Deletion runs in two steps that
 * belong together: nodes are detached and released into a set, then forget() strips that set from
 * the indexes. Sorting rebuilds child lists, filtering sets valid flags, and get_all_device_at
 * pages through what the flags leave visible.
 */
#include "device/device_manager_t.h"

#include "device/hzconvert_t.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// What the name order reads of a node: its class (named ASCII, named
// Chinese, nameless) and the first pinyin key of its name.
struct name_key_t {
    // The default rank also serves a null node, so nodes without a name sort last.
    int rank = 2; // 0 first byte ASCII, 1 first byte non-ASCII, 2 no name
    bool has_key = false;
    std::string key;
};

name_key_t name_key_of(const device_t* node)
{
    name_key_t k;
    const char* name = node ? node->display_name() : nullptr;
    if (!name || !*name)
        return k;
    k.rank = hzconvert_t::IsChineseChar(name) ? 1 : 0;
    k.has_key = g_hz_converter.first_key(name, k.key);
    return k;
}

// Names first, ASCII before Chinese, names with a key before those without,
// then the keys byte by byte. A strict weak order, so std::sort may use it.
bool name_key_less(int rank_a, bool has_a, const char* key_a, int rank_b, bool has_b, const char* key_b)
{
    if (rank_a != rank_b)
        return rank_a < rank_b;
    // Two nameless nodes are equal: the answer is false both ways round, as a strict weak order
    // requires. The same holds below for two names without a key.
    if (rank_a == 2)
        return false;
    if (has_a != has_b)
        return has_a;
    if (!has_a)
        return false;
    return std::strcmp(key_a, key_b) < 0;
}

bool contains(const char* text, const char* part)
{
    // An empty part matches even a null text, which is why this test comes first. part itself must
    // not be null.
    if (!*part)
        return true;
    return text && std::strstr(text, part) != nullptr;
}

bool is_empty(const char* text)
{
    return !text || !*text;
}

// The node and everything below it, breadth first (the node first).
std::vector<device_t*> subtree_of(device_t* node)
{
    std::vector<device_t*> list{node};
    // The list grows while it is walked, so it is indexed: push_back may reallocate and would
    // invalidate iterators. A root holding A and B, with C under A, gives root, A, B, C; parents
    // always precede their children.
    for (size_t i = 0; i < list.size(); ++i) {
        device_t* n = list[i];
        for (unsigned c = 0, count = n->get_all_children_count(); c < count; ++c)
            list.push_back(n->get_all_child_at(c));
    }
    return list;
}

} // namespace

device_manager_t::device_manager_t()
{
    root_ = device_t::create();
    if (root_) {
        _GROUP_NODE_INFO empty{};
        _DEVICE_NODE_CONFIG record{0, NODE_TYPE_GROUP, &empty, nullptr};
        root_->set_device_config(DEVICE_COMMAND_NODE, &record, k_device_node_config_length);
        // The root is also entered in the group map, so loops over groups_ that delete have to
        // skip it.
        groups_[0] = root_;
    }
    mutex_.x_new_instance();
}

device_manager_t::~device_manager_t()
{
    lock();
    released_t released;
    // With no node to keep, the root itself goes too. The sweep for unattached nodes follows, and
    // the mutex is released only after it has been unlocked.
    if (root_)
        delete_device_tree(root_, nullptr, released);
    delete_unattached(released);
    forget(released);
    root_ = nullptr;
    unlock();
    mutex_.release();
}

void device_manager_t::lock()
{
    // Without a valid mutex, lock and unlock do nothing.
    if (mutex_.x_valid())
        mutex_.lock();
}

void device_manager_t::unlock()
{
    if (mutex_.x_valid())
        mutex_.unlock();
}

device_t* device_manager_t::get_node(int32_t id, _NODE_TYPE type)
{
    // Kinds outside 1 to 4 would make nodes that no record can describe.
    if (id < 0 || type < NODE_TYPE_DEVICE || type > NODE_TYPE_CHANNEL)
        return nullptr;
    // Devices, multi-devices and channels share devices_ and therefore one id range; groups have
    // their own. An id already present returns the existing node whatever kind it has: asking for
    // channel 7 after device 7 was made yields the device.
    const bool group = type == NODE_TYPE_GROUP;
    device_t* node = group ? find_group_by_id(id) : find_device_by_id(id);
    if (!node) {
        node = device_t::create();
        if (!node)
            return nullptr;
        // The new node gets its id and kind but no name or serial data yet. Placing it under a
        // parent is left to the caller.
        _DEVICE_NODE_CONFIG record{id, type, nullptr, nullptr};
        node->set_device_config(DEVICE_COMMAND_NODE, &record, k_device_node_config_length);
        (group ? groups_ : devices_)[id] = node;
    }
    // Both kinds are tested because the lookup may return a node of another kind, such as the root
    // for id 0. The search keeps a device from being listed twice when it is requested again.
    if (type == NODE_TYPE_DEVICE && node->type() == NODE_TYPE_DEVICE &&
        std::find(all_devices_.begin(), all_devices_.end(), node) == all_devices_.end())
        all_devices_.push_back(node);
    return node;
}

void device_manager_t::update_sn(device_t* node, const char* sn)
{
    // emplace leaves an existing entry alone, so the first node recorded under a serial keeps it
    // until its entry is removed.
    if (node && sn)
        serials_.emplace(sn, node);
}

device_t* device_manager_t::find_group_by_id(int32_t id) const
{
    if (id == 0)
        return root_;
    auto it = groups_.find(id);
    return it == groups_.end() ? nullptr : it->second;
}

device_t* device_manager_t::find_device_by_id(int32_t id) const
{
    if (id == 0)
        return root_;
    auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : it->second;
}

device_t* device_manager_t::find_device_by_sn(const char* sn) const
{
    // The map key is a std::string, which must not be built from a null pointer.
    if (!sn)
        return nullptr;
    auto it = serials_.find(sn);
    return it == serials_.end() ? nullptr : it->second;
}

void device_manager_t::delete_device_tree(device_t* node, device_t* keep, released_t& released)
{
    // The set is consulted before the node is touched. Callers pass lists that may name both a
    // parent and its child, and the child may already have been released with the parent.
    if (!node || released.count(node))
        return;
    switch (node->type()) {
    case NODE_TYPE_DEVICE:
    case NODE_TYPE_CHANNEL:
        // Detaching comes before the release so that the parent's list never names a released
        // node. A device or channel goes alone; its own children are not walked.
        if (device_t* parent = node->get_parent())
            parent->delete_child_from_list(node);
        released.insert(node);
        node->release();
        return;
    case NODE_TYPE_MULTI_DEVICE:
    case NODE_TYPE_GROUP: {
        std::vector<device_t*> list = subtree_of(node);
        // Walking the breadth-first list backwards releases children before parents. The list is a
        // snapshot, so detaching nodes does not disturb the loop; with three entries, i takes the
        // values 2, 1, 0.
        for (size_t i = list.size(); i-- > 0;) {
            device_t* n = list[i];
            if (n == keep)
                continue;
            if (device_t* parent = n->get_parent())
                parent->delete_child_from_list(n);
            released.insert(n);
            n->release();
        }
        return;
    }
    // A node of no known kind is not released here; delete_unattached checks for that case and
    // releases it itself.
    default:
        return;
    }
}

void device_manager_t::delete_unattached(released_t& released)
{
    // Whatever the maps still name once the tree below the root is gone was
    // made by get_node and never attached (or was left by a released parent).
    auto sweep = [&](std::map<int32_t, device_t*>& map) {
        std::vector<device_t*> nodes;
        for (const auto& [id, node] : map)
            if (node != root_)
                nodes.push_back(node);
        for (device_t* node : nodes) {
            // The set test must stay first: it stops the call on a node that an earlier pass has
            // already released.
            if (released.count(node) || node->is_self_or_ancestor(root_))
                continue;
            delete_device_tree(node, nullptr, released);
            if (!released.count(node)) { // no record: nothing below it either
                if (device_t* parent = node->get_parent())
                    parent->delete_child_from_list(node);
                released.insert(node);
                node->release();
            }
        }
    };
    sweep(groups_);
    sweep(devices_);
}

// Only pointer values are compared, so this may run after the nodes are gone. Until it has run,
// the maps still name released nodes, so no lookup may come in between. Each call scans every
// index, hence callers collect a whole batch first.
void device_manager_t::forget(const released_t& released)
{
    if (released.empty())
        return;
    std::erase_if(devices_, [&](const auto& entry) { return released.count(entry.second) > 0; });
    std::erase_if(groups_, [&](const auto& entry) { return released.count(entry.second) > 0; });
    std::erase_if(serials_, [&](const auto& entry) { return released.count(entry.second) > 0; });
    std::erase_if(all_devices_, [&](device_t* node) { return released.count(node) > 0; });
}

void device_manager_t::delete_node(int32_t id)
{
    if (id == 0) // the root outlives every operation
        return;
    // Device ids take precedence: if a device and a group both have id 5, the device is deleted
    // and the group stays.
    device_t* node = find_device_by_id(id);
    if (!node)
        node = find_group_by_id(id);
    if (!node)
        return;
    released_t released;
    delete_device_tree(node, nullptr, released);
    forget(released);
}

void device_manager_t::clear_invalid_device(const int32_t* ids, int count)
{
    released_t released;
    // A list prunes and no list resets. With devices 1, 2 and 3 and the ids 1 and 3, only 2 is
    // doomed. A null pointer or a count of 0 instead drops everything except the root. A negative
    // count with a pointer lists nothing, so every entry of devices_ is doomed while groups are
    // not searched.
    if (ids && count != 0) {
        std::unordered_set<int32_t> listed;
        if (count > 0)
            listed.insert(ids, ids + count);
        std::vector<device_t*> doomed;
        for (const auto& [id, node] : devices_)
            if (!listed.count(id))
                doomed.push_back(node);
        for (device_t* node : doomed)
            delete_device_tree(node, nullptr, released);
        forget(released);
        return;
    }
    // Passing the root as keep empties it without releasing it. Nodes outside the tree need the
    // separate sweep that follows.
    if (root_)
        delete_device_tree(root_, root_, released);
    delete_unattached(released);
    forget(released);
    devices_.clear();
    serials_.clear();
    all_devices_.clear();
    groups_.clear();
    if (root_)
        groups_[0] = root_;
}

void device_manager_t::clear_invalid_group(const int32_t* ids, int count)
{
    // Unlike clear_invalid_device, an empty list here changes nothing.
    if (!ids || count <= 0)
        return;
    std::unordered_set<int32_t> listed(ids, ids + count);
    std::vector<device_t*> doomed;
    for (const auto& [id, node] : groups_)
        if (id != 0 && node != root_ && !listed.count(id))
            doomed.push_back(node);
    released_t released;
    // A doomed group takes its whole subtree along, listed or not: if group 1 holds group 2 and
    // only 2 is listed, both go.
    for (device_t* node : doomed)
        delete_device_tree(node, nullptr, released);
    forget(released);
}

bool device_manager_t::compare_node_names(const device_t* a, const device_t* b)
{
    const name_key_t ka = name_key_of(a);
    const name_key_t kb = name_key_of(b);
    return name_key_less(ka.rank, ka.has_key, ka.key.c_str(), kb.rank, kb.has_key, kb.key.c_str());
}

// The mode has no influence. A given node has only its direct children sorted, not the levels
// below.
bool device_manager_t::sort(device_t* node, _SORT_MODE)
{
    if (node)
        sort_children(node);
    else
        sort_device_tree();
    return true;
}

void device_manager_t::sort_device_tree()
{
    if (!root_ || root_->get_all_children_count() == 0)
        return;
    std::vector<device_t*> walk{root_};
    for (size_t i = 0; i < walk.size(); ++i) {
        device_t* n = walk[i];
        for (unsigned c = 0, count = n->get_all_children_count(); c < count; ++c) {
            device_t* child = n->get_all_child_at(c);
            const _NODE_TYPE type = child->type();
            if (type == NODE_TYPE_GROUP || type == NODE_TYPE_MULTI_DEVICE) {
                // This reorders the child's own list, not the one being looped over, so the index
                // c stays correct. The root is nobody's child and is sorted after the walk.
                sort_children(child);
                walk.push_back(child);
            }
        }
    }
    sort_children(root_);
}

void device_manager_t::sort_children(device_t* node)
{
    if (!node)
        return;
    // Each name's key is computed once per sort, not once per comparison,
    // into one text of all keys; the order is that of compare_node_names
    // within each of the three lists (groups, online devices and channels,
    // offline devices), which one sort puts in turn.
    struct entry_t {
        device_t* node;
        // An offset is stored because keys may reallocate while it grows; pointers are set once it
        // is complete. Keys "AB" and "C" start at 0 and 3.
        size_t key_at; // into keys
        const char* key;
        int list;
        int rank;
        bool has_key;
    };
    const unsigned count = node->get_all_children_count();
    std::vector<entry_t> entries;
    entries.reserve(count);
    std::vector<device_t*> others;
    std::string keys;
    for (unsigned c = 0; c < count; ++c) {
        device_t* child = node->get_all_child_at(c);
        int list = 0;
        switch (child->type()) {
        case NODE_TYPE_GROUP:
            list = 0;
            break;
        case NODE_TYPE_DEVICE:
        case NODE_TYPE_MULTI_DEVICE:
            list = child->is_online() ? 1 : 2;
            break;
        case NODE_TYPE_CHANNEL:
            list = 1;
            break;
        default:
            others.push_back(child);
            continue;
        }
        const name_key_t k = name_key_of(child);
        entries.push_back({child, keys.size(), nullptr, list, k.rank, k.has_key});
        // The extra byte copies the terminating zero, so strcmp stops at the end of each key
        // within the shared text.
        keys.append(k.key.c_str(), k.key.size() + 1);
    }
    if (entries.empty())
        return;
    for (entry_t& e : entries)
        e.key = keys.data() + e.key_at;
    // std::sort is not stable: children that compare equal may change places.
    std::sort(entries.begin(), entries.end(), [](const entry_t& a, const entry_t& b) {
        if (a.list != b.list)
            return a.list < b.list;
        return name_key_less(a.rank, a.has_key, a.key, b.rank, b.has_key, b.key);
    });
    // The list is emptied only now, when entries and others together hold every child; a child
    // missing from both would drop out of the tree.
    node->delete_all_child_from_list();
    for (const entry_t& e : entries)
        node->add_child_into_list(e.node);
    // Children without a record keep their places after the sorted ones
    // rather than dropping out of the tree.
    for (device_t* child : others)
        node->add_child_into_list(child);
}

bool device_manager_t::filter(device_t* node, const char* text)
{
    if (!node)
        return filter_device_tree(text);
    filter_children(node, text);
    return true;
}

bool device_manager_t::filter_device_tree(const char* text)
{
    if (!root_ || root_->get_all_children_count() == 0)
        return false;
    std::vector<device_t*> walk{root_};
    std::vector<device_t*> parents{root_};
    for (size_t i = 0; i < walk.size(); ++i) {
        device_t* n = walk[i];
        for (unsigned c = 0, count = n->get_all_children_count(); c < count; ++c) {
            device_t* child = n->get_all_child_at(c);
            // The first pass clears every flag below the root, and the second sets them again only
            // for children of groups, multi-devices and the root. Children of a plain device
            // therefore stay invalid.
            child->set_valid(false);
            walk.push_back(child);
            const _NODE_TYPE type = child->type();
            if (type == NODE_TYPE_GROUP || type == NODE_TYPE_MULTI_DEVICE)
                parents.push_back(child);
        }
    }
    for (device_t* n : parents)
        filter_children(n, text);
    return true;
}

void device_manager_t::filter_children(device_t* node, const char* text)
{
    if (!node)
        return;
    for (unsigned c = 0, count = node->get_all_children_count(); c < count; ++c) {
        device_t* child = node->get_all_child_at(c);
        // Null text means no filter and makes every direct child valid, whatever its kind.
        if (!text) {
            child->set_valid(true);
            continue;
        }
        switch (child->type()) {
        case NODE_TYPE_CHANNEL: {
            const _CHANNEL_NODE_INFO* info = child->channel_info();
            child->set_valid(contains(info ? info->name : nullptr, text));
            break;
        }
        case NODE_TYPE_GROUP: {
            const _GROUP_NODE_INFO* info = child->group_info();
            child->set_valid(contains(info ? info->name : nullptr, text));
            break;
        }
        case NODE_TYPE_DEVICE:
        case NODE_TYPE_MULTI_DEVICE: {
            const _DEVICE_NODE_INFO* info = child->device_info();
            const char* name = info ? info->Name : nullptr;
            const char* sn = info ? info->SN : nullptr;
            // A device lacking a name or a serial stays valid for any text. With both present one
            // must contain it: name "Gate" with serial "A12" is kept by "12" and hidden by "xyz".
            child->set_valid(is_empty(name) || contains(name, text) || is_empty(sn) || contains(sn, text));
            break;
        }
        default:
            break;
        }
    }
}

uint32_t device_manager_t::get_all_device_count() const
{
    return root_ ? root_->get_dev_node_count() : 0;
}

device_t* device_manager_t::get_all_device_at(uint32_t index) const
{
    if (!root_ || index >= 0x80000000u)
        return nullptr;
    // The remainder counts from 1, and the bound above keeps the addition from wrapping. Take a
    // group with two devices followed by a device D: index 2 gives 3, the group uses up 2, and D
    // is reached with 1. Index 1 gives 2, which the group can satisfy, so the search descends into
    // it.
    uint32_t remainder = index + 1;
    const device_t* current = root_;
    for (;;) {
        const device_t* next = nullptr;
        for (unsigned c = 0, count = current->get_all_children_count(); c < count && !next; ++c) {
            device_t* child = current->get_all_child_at(c);
            // An invalid group is skipped with everything below it, even if devices inside are
            // valid.
            if (!child->is_valid())
                continue;
            const _NODE_TYPE type = child->type();
            if (is_device_node_type(type)) {
                if (remainder == 1)
                    return child;
                --remainder;
            } else if (type == NODE_TYPE_GROUP) {
                // Skipping a group by its count works only if that count agrees with what the
                // descent would find inside.
                const uint32_t devices = child->get_dev_node_count();
                if (devices < remainder)
                    remainder -= devices;
                else
                    next = child;
            } else {
                return nullptr;
            }
        }
        // No child could satisfy the remainder, so the index lies past the last device.
        if (!next)
            return nullptr;
        current = next;
    }
}
