/*
 * Keeps the device tree: each node holds a typed record, a list of children and two counters.
 * set_device_config copies a record in and fixes the payload layout that later reads and frees go
 * by. Changes to links, validity or kind adjust the direct parent's valid count and carry device
 * counts up to the root. append_child, remove_child and clear_children_list keep links and
 * counters in step themselves, while add_child_into_list and delete_all_child_from_list rebuild
 * one node's list and leave device counts and parent pointers alone.
 */
#include "device/device_t.h"

#include "bas/mem.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The texts of a device payload, by position (the payload is packed, so the
// fields are reached by offset and copied bytewise).
constexpr size_t k_device_text_offsets[] = {
    offsetof(_DEVICE_NODE_INFO, GuId),          offsetof(_DEVICE_NODE_INFO, URI),
    offsetof(_DEVICE_NODE_INFO, SN),            offsetof(_DEVICE_NODE_INFO, LoginKey),
    offsetof(_DEVICE_NODE_INFO, Name),          offsetof(_DEVICE_NODE_INFO, ReservedText1),
    offsetof(_DEVICE_NODE_INFO, LastUpdate),    offsetof(_DEVICE_NODE_INFO, Channel),
    offsetof(_DEVICE_NODE_INFO, EthernetURI),   offsetof(_DEVICE_NODE_INFO, ReservedText2),
    offsetof(_DEVICE_NODE_INFO, ReservedText3), offsetof(_DEVICE_NODE_INFO, ReservedText4),
    offsetof(_DEVICE_NODE_INFO, ReservedText5), offsetof(_DEVICE_NODE_INFO, PowerValue),
    offsetof(_DEVICE_NODE_INFO, Screenshot),    offsetof(_DEVICE_NODE_INFO, Software),
    offsetof(_DEVICE_NODE_INFO, Description),
};
// The free and copy loops see only the fields listed above, so a text missing there would leak and
// never be stored. 17 pointers of 8 bytes and 5 ints of 4 bytes make up the 156 bytes of the
// record.
static_assert(std::size(k_device_text_offsets) == 17);

// memcpy because the packed fields may be misaligned for a pointer: Name, for example, lies at
// offset 36, which is no multiple of 8.
char* text_at(const void* record, size_t offset)
{
    char* text;
    std::memcpy(&text, static_cast<const char*>(record) + offset, sizeof text);
    return text;
}

void set_text_at(void* record, size_t offset, char* text)
{
    std::memcpy(static_cast<char*>(record) + offset, &text, sizeof text);
}

// Frees the old copy and returns a copy of the given text (null stays null).
char* replace_text(char* old, const char* given)
{
    mem_free(old);
    return given ? mem_strdup(given) : nullptr;
}

// Beyond any real device; an index from outside past it is not a channel.
constexpr unsigned k_max_channels = 4096;

} // namespace

// Both records start zero-filled, so a new node has id 0 and kind NODE_TYPE_NONE. Either
// allocation may fail, which is why later methods test the pointers.
device_t::device_t()
    : config_(mem_typed_zalloc<_DEVICE_NODE_CONFIG>()),
      transfer_(mem_typed_zalloc<_DEVICE_TRANSFER_INFO>())
{
}

device_t::~device_t()
{
    // Has to come before config_ is freed, since the payload is reached through it.
    i_free_payload();
    mem_free(config_);
    config_ = nullptr;
    if (transfer_) {
        mem_free(transfer_->nat_server1);
        mem_free(transfer_->nat_server2);
        mem_free(transfer_->relay_server);
        mem_free(transfer_);
        transfer_ = nullptr;
    }
    // Children outlive their parent only when someone else releases them;
    // they must not point back at freed memory.
    for (device_t* child : children_)
        if (child->parent_ == this)
            child->parent_ = nullptr;
    parent_ = nullptr;
}

device_t::layout_t device_t::i_layout_of(int32_t type)
{
    switch (type) {
    case NODE_TYPE_DEVICE:
    case NODE_TYPE_MULTI_DEVICE:
        return layout_t::device;
    case NODE_TYPE_GROUP:
        return layout_t::group;
    case NODE_TYPE_CHANNEL:
        return layout_t::channel;
    default:
        return layout_t::none;
    }
}

// Chooses the texts to free by layout_, because the void pointer itself does not tell which record
// lies behind it. Resetting info and layout_ together keeps the rule that a layout other than none
// means a payload exists.
void device_t::i_free_payload()
{
    if (!config_ || !config_->info)
        return;
    void* info = config_->info;
    switch (layout_) {
    case layout_t::device:
        for (size_t offset : k_device_text_offsets)
            mem_free(text_at(info, offset));
        break;
    case layout_t::group: {
        auto* group = static_cast<_GROUP_NODE_INFO*>(info);
        mem_free(group->name);
        mem_free(group->comment);
        break;
    }
    case layout_t::channel:
        mem_free(static_cast<_CHANNEL_NODE_INFO*>(info)->name);
        break;
    case layout_t::none:
        break;
    }
    mem_free(info);
    config_->info = nullptr;
    layout_ = layout_t::none;
}

// Hands out the node's own record, not a copy: the caller must not free it, and a later
// set_device_config replaces texts inside it. An unknown command gives null and length 0.
void device_t::get_device_config(_DEVICE_COMMAND command, _DEVICE_NODE_CONFIG** out, int* out_length)
{
    if (!out || !out_length)
        return;
    if ((command != DEVICE_COMMAND_NODE && command != DEVICE_COMMAND_NODE_TRANSFER) || !config_) {
        *out = nullptr;
        *out_length = 0;
        return;
    }
    // Rewritten on each successful call, and the record is shared: a plain node request also sets
    // transfer back to null for whoever still holds the pointer from an earlier transfer request.
    config_->transfer = command == DEVICE_COMMAND_NODE_TRANSFER ? transfer_ : nullptr;
    *out = config_;
    *out_length = k_device_node_config_length;
}

// Stores copies of all texts, so the caller keeps ownership of its record. The node command
// settles layout and payload first, then copies the fields, and last corrects the device counts of
// the ancestors.
void device_t::set_device_config(_DEVICE_COMMAND command, const _DEVICE_NODE_CONFIG* record, int)
{
    if (!config_ || !transfer_ || !record)
        return;

    // This command stores the server record only; id, kind and info of the given record are
    // ignored.
    if (command == DEVICE_COMMAND_NODE_TRANSFER) {
        const _DEVICE_TRANSFER_INFO* given = record->transfer;
        if (!given)
            return;
        transfer_->nat_server1 = replace_text(transfer_->nat_server1, given->nat_server1);
        transfer_->nat_port1 = given->nat_port1;
        transfer_->nat_server2 = replace_text(transfer_->nat_server2, given->nat_server2);
        transfer_->nat_port2 = given->nat_port2;
        transfer_->relay_server = replace_text(transfer_->relay_server, given->relay_server);
        transfer_->relay_port = given->relay_port;
        return;
    }
    if (command != DEVICE_COMMAND_NODE)
        return;

    const layout_t layout = i_layout_of(record->type);
    // Taken before the kind changes, to be compared at the end. A valid, childless node that gets
    // its first device record goes from 0 to 1, so each ancestor gains 1; a switch from kind 1 to
    // 2 stays at 1 and passes nothing up.
    const uint32_t weight_before = i_device_weight();
    // Kinds outside 1 to 4 store nothing; a payload keeps the layout it was
    // made with (devices may switch between kinds 1 and 2 only).
    if (layout == layout_t::none || (layout_ != layout_t::none && layout_ != layout))
        return;
    // The first accepted record creates the payload, even when its own info is null: id and kind
    // are then stored over a zero-filled payload.
    if (!config_->info) {
        switch (layout) {
        case layout_t::device:
            config_->info = mem_typed_zalloc<_DEVICE_NODE_INFO>();
            break;
        case layout_t::group:
            config_->info = mem_typed_zalloc<_GROUP_NODE_INFO>();
            break;
        default:
            config_->info = mem_typed_zalloc<_CHANNEL_NODE_INFO>();
            break;
        }
        // layout_ is set only once the payload exists, so a failed allocation leaves the node as
        // it was.
        if (!config_->info)
            return;
        layout_ = layout;
    }

    switch (layout) {
    case layout_t::channel: {
        config_->id = record->id;
        config_->type = record->type;
        auto* given = static_cast<const _CHANNEL_NODE_INFO*>(record->info);
        if (given) {
            auto* mine = static_cast<_CHANNEL_NODE_INFO*>(config_->info);
            mine->index = given->index;
            mine->name = replace_text(mine->name, given->name);
        }
        break;
    }
    case layout_t::group: {
        config_->id = record->id;
        config_->type = record->type;
        auto* given = static_cast<const _GROUP_NODE_INFO*>(record->info);
        if (given) {
            auto* mine = static_cast<_GROUP_NODE_INFO*>(config_->info);
            mine->name = replace_text(mine->name, given->name);
            mine->comment = replace_text(mine->comment, given->comment);
        }
        break;
    }
    case layout_t::device: {
        // A record without an id never clears a known one.
        if (config_->id == 0 || record->id != 0)
            config_->id = record->id;
        config_->type = record->type;
        auto* given = static_cast<const _DEVICE_NODE_INFO*>(record->info);
        if (given) {
            auto* mine = static_cast<_DEVICE_NODE_INFO*>(config_->info);
            // Every text is replaced, so a null in the given record clears the stored text instead
            // of keeping it.
            for (size_t offset : k_device_text_offsets)
                set_text_at(mine, offset, replace_text(text_at(mine, offset), text_at(given, offset)));
            mine->UseTransferService = given->UseTransferService;
            mine->MediaType = given->MediaType;
            mine->OpenPrivacy = given->OpenPrivacy;
            mine->Share = given->Share;
            mine->Upgrade = given->Upgrade;
        }
        break;
    }
    case layout_t::none:
        break;
    }
    // A node that becomes (or stops being) a device after it was attached.
    const uint32_t weight_after = i_device_weight();
    // The weights are unsigned, so growth and shrinkage need separate branches. valid_count_ of
    // the parent stays out of this, as a new kind does not change validity.
    if (parent_ && weight_after > weight_before)
        parent_->i_add_devices_up(weight_after - weight_before);
    else if (parent_ && weight_after < weight_before)
        parent_->i_remove_devices_up(weight_before - weight_after);
}

// config_ needs no null test here: layout_ leaves none only after the record and its payload were
// allocated. The two accessors below rely on the same rule.
_DEVICE_NODE_INFO* device_t::device_info() const
{
    return layout_ == layout_t::device ? static_cast<_DEVICE_NODE_INFO*>(config_->info) : nullptr;
}

_GROUP_NODE_INFO* device_t::group_info() const
{
    return layout_ == layout_t::group ? static_cast<_GROUP_NODE_INFO*>(config_->info) : nullptr;
}

_CHANNEL_NODE_INFO* device_t::channel_info() const
{
    return layout_ == layout_t::channel ? static_cast<_CHANNEL_NODE_INFO*>(config_->info) : nullptr;
}

// At most one of the three accessors answers, since a node has one layout. The result is null
// without a payload or when no name was stored.
const char* device_t::display_name() const
{
    if (const _GROUP_NODE_INFO* group = group_info())
        return group->name;
    if (const _DEVICE_NODE_INFO* device = device_info())
        return device->Name;
    if (const _CHANNEL_NODE_INFO* channel = channel_info())
        return channel->name;
    return nullptr;
}

// The walk starts at this node, so a node counts as its own ancestor; append_child uses that to
// refuse links that would close a loop.
bool device_t::is_self_or_ancestor(const device_t* node) const
{
    for (const device_t* n = this; n; n = n->parent_)
        if (n == node)
            return true;
    return false;
}

// A group with 3 valid devices below it weighs 3, whether it is valid itself or not. A valid
// multi-channel device holding only channels weighs 1, because channels add nothing.
uint32_t device_t::i_device_weight() const
{
    return dev_count_ + (is_device_node_type(type()) && valid_ ? 1u : 0u);
}

// Starts with this node, so callers invoke it on the parent of whatever changed.
void device_t::i_add_devices_up(uint32_t n)
{
    if (n == 0)
        return;
    for (device_t* node = this; node; node = node->parent_)
        node->dev_count_ += n;
}

void device_t::i_remove_devices_up(uint32_t n)
{
    if (n == 0)
        return;
    // The count is unsigned, so it is clamped at zero: taking 3 from a count of 2 leaves 0 instead
    // of wrapping to a huge number.
    for (device_t* node = this; node; node = node->parent_)
        node->dev_count_ -= std::min(n, node->dev_count_);
}

// The index counts valid children only. With A, a hidden B and C, valid_count_ is 2; index 1
// passes A and drops to 0, skips B and returns C.
device_t* device_t::get_child_at(unsigned index) const
{
    // The sign is tested before the cast, as a negative count would turn into a very large
    // unsigned one.
    if (valid_count_ <= 0 || index >= static_cast<unsigned>(valid_count_))
        return nullptr;
    // With no hidden child, positions in the list and valid positions are the same, so the scan
    // can be skipped.
    if (static_cast<size_t>(valid_count_) == children_.size())
        return children_[index];
    for (device_t* child : children_) {
        if (!child->valid_)
            continue;
        if (index == 0)
            return child;
        --index;
    }
    return nullptr;
}

// Counts hidden children too, so its indexes differ from those of get_child_at as soon as one
// child is invalid.
device_t* device_t::get_all_child_at(unsigned index) const
{
    return index < children_.size() ? children_[index] : nullptr;
}

// The counters follow one rule everywhere: a node's device count is the sum
// over its children of (the child's own device count, plus 1 for a child
// that is a valid device). Moving or deleting a hidden device, or a group
// with devices below it, keeps every count equal to the valid devices below.
void device_t::append_child(device_t* child)
{
    if (!child || is_self_or_ancestor(child))
        return;
    // The old parent corrects its counters and channel index while the child still hangs there,
    // and it does not release the node. Appending a child to its present parent therefore moves it
    // to the end.
    if (child->parent_)
        child->parent_->delete_child_from_list(child);
    child->parent_ = this;
    children_.push_back(child);
    // emplace keeps an existing entry, so a node already answering for this index goes on doing
    // so.
    if (child->channel_index_ >= 0)
        channels_.emplace(static_cast<unsigned>(child->channel_index_), child);
    if (child->valid_)
        ++valid_count_;
    i_add_devices_up(child->i_device_weight());
}

// Only unlinks: the reference the list held passes to the caller. A node that is not in this list
// gives false and changes nothing.
bool device_t::delete_child_from_list(device_t* child)
{
    if (!child)
        return false;
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end())
        return false;
    if (child->valid_)
        --valid_count_;
    i_remove_devices_up(child->i_device_weight());
    children_.erase(it);
    child->parent_ = nullptr;
    i_forget_channel(child);
    return true;
}

void device_t::remove_child(device_t* child)
{
    // Releases only what was really in the list, so a node belonging elsewhere keeps its
    // reference.
    if (delete_child_from_list(child))
        child->release();
}

void device_t::clear_children_list()
{
    std::vector<device_t*> children;
    // The list is emptied before any release, so this node no longer lists a child that release
    // may destroy.
    children.swap(children_);
    channels_.clear();
    for (device_t* child : children) {
        if (child->valid_)
            --valid_count_;
        i_remove_devices_up(child->i_device_weight());
        child->parent_ = nullptr;
        child->release();
    }
}

device_t* device_t::get_channel(unsigned index)
{
    // A lookup only looks: an index the device does not list has no node.
    if (type() != NODE_TYPE_MULTI_DEVICE)
        return nullptr;
    // Since the kind is tested on each call, a device switched from kind 2 to kind 1 stops
    // answering although its map entries remain.
    auto found = channels_.find(index);
    return found != channels_.end() ? found->second : nullptr;
}

// Repeated calls for one index return the same node. The highest index accepted is 4095.
device_t* device_t::add_channel(unsigned index)
{
    if (type() != NODE_TYPE_MULTI_DEVICE || index >= k_max_channels)
        return nullptr;
    if (device_t* known = get_channel(index))
        return known;
    device_t* channel = device_t::create();
    if (!channel)
        return nullptr;
    channel->parent_ = this;
    channel->channel_index_ = index;
    children_.push_back(channel);
    channels_.emplace(index, channel);
    // Only the valid count grows: the new node has no kind yet, so its device weight is 0 and the
    // ancestors need no update.
    ++valid_count_;
    return channel;
}

void device_t::i_forget_channel(device_t* child)
{
    if (child->channel_index_ < 0)
        return;
    auto found = channels_.find(static_cast<unsigned>(child->channel_index_));
    // The entry may belong to another child with the same index, since the first one inserted
    // wins; erasing by index alone would drop the wrong node.
    if (found != channels_.end() && found->second == child)
        channels_.erase(found);
}

void device_t::set_valid(bool valid)
{
    // Keeps the counters from moving twice for one change. It also ends the upward recursion below
    // at the first ancestor that is already valid.
    if (valid == valid_)
        return;
    if (!valid) {
        valid_ = false;
        if (parent_) {
            // Hiding affects this node alone: children keep their own flags, and devices below it
            // still count for the ancestors. Only the 1 for the node itself is taken away, and
            // only if it is a device.
            --parent_->valid_count_;
            if (is_device_node_type(type()))
                parent_->i_remove_devices_up(1);
        }
        return;
    }
    // Showing a node first shows its hidden ancestors, so that it can be reached through valid
    // nodes.
    if (parent_)
        parent_->set_valid(true);
    valid_ = true;
    if (parent_) {
        ++parent_->valid_count_;
        if (is_device_node_type(type()))
            parent_->i_add_devices_up(1);
    }
}

// Meant for refilling a list emptied by delete_all_child_from_list, with the same children in
// another order. Neither parent_ nor any device count is set, so a child new to this node has to
// go through append_child.
void device_t::add_child_into_list(device_t* child)
{
    if (!child)
        return;
    children_.push_back(child);
    // A channel put back after a sort answers for its index again.
    if (child->channel_index_ >= 0 && child->parent_ == this)
        channels_.emplace(static_cast<unsigned>(child->channel_index_), child);
    if (child->valid_)
        ++valid_count_;
}

// Drops the entries without releasing the children or clearing their parent pointers, so the
// caller must still hold the pointers and put them back. valid_count_ restarts at 0 because each
// re-added valid child is counted again; dev_count_ keeps its value.
void device_t::delete_all_child_from_list()
{
    children_.clear();
    channels_.clear();
    valid_count_ = 0;
}
