#pragma once
// Records of the device tree: the kind of a node, the record selector of
// get_device_config / set_device_config, the node record and its payloads.
// Texts are NUL-terminated heap texts owned by the node, or null.

#include <cstddef>
#include <cstdint>

enum _NODE_TYPE : int32_t {
    NODE_TYPE_NONE = 0,
    NODE_TYPE_DEVICE = 1,       // device with one channel
    NODE_TYPE_MULTI_DEVICE = 2, // device with several channels (children: channels)
    NODE_TYPE_GROUP = 3,        // group; the root is the group with id 0
    NODE_TYPE_CHANNEL = 4,      // channel of a multi-channel device
};

enum _DEVICE_COMMAND : int32_t {
    DEVICE_COMMAND_NODE = 1,          // the node record
    DEVICE_COMMAND_NODE_TRANSFER = 2, // the node record with the transfer-server record
};

// Accepted by device_manager_t::sort; every value gives the same order.
enum _SORT_MODE : int32_t {
    SORT_MODE_NAME = 0,
};

struct _GROUP_NODE_INFO {
    char* name;
    char* comment;
};

#pragma pack(push, 4)

struct _CHANNEL_NODE_INFO {
    int32_t index;
    char* name;
};

// Field names are the element names of the platform's device lists.
struct _DEVICE_NODE_INFO {
    char* GuId;
    char* URI;
    char* SN;
    char* LoginKey;
    int32_t UseTransferService;
    char* Name;
    char* ReservedText1;
    char* LastUpdate;
    int32_t MediaType;
    char* Channel; // "index:name" entries separated by ","
    char* EthernetURI;
    char* ReservedText2;
    char* ReservedText3;
    char* ReservedText4;
    char* ReservedText5;
    char* PowerValue;
    int32_t OpenPrivacy;
    int32_t Share;
    char* Screenshot;
    char* Software;
    int32_t Upgrade;
    char* Description;
};

struct _DEVICE_TRANSFER_INFO {
    char* nat_server1;
    uint32_t nat_port1;
    char* nat_server2;
    uint32_t nat_port2;
    char* relay_server;
    uint32_t relay_port;
};

#pragma pack(pop)

struct _DEVICE_NODE_CONFIG {
    int32_t id;
    _NODE_TYPE type;
    void* info;                      // _DEVICE_NODE_INFO, _GROUP_NODE_INFO or _CHANNEL_NODE_INFO
    _DEVICE_TRANSFER_INFO* transfer; // read with DEVICE_COMMAND_NODE_TRANSFER only
};

// The length handed out with a node record.
constexpr int k_device_node_config_length = 24;

static_assert(sizeof(void*) == 8, "the records are laid out for 64-bit pointers");
static_assert(sizeof(_DEVICE_NODE_CONFIG) == k_device_node_config_length);
static_assert(offsetof(_DEVICE_NODE_CONFIG, info) == 8 && offsetof(_DEVICE_NODE_CONFIG, transfer) == 16);
static_assert(sizeof(_GROUP_NODE_INFO) == 16);
static_assert(sizeof(_CHANNEL_NODE_INFO) == 12 && offsetof(_CHANNEL_NODE_INFO, name) == 4);
static_assert(sizeof(_DEVICE_NODE_INFO) == 156);
static_assert(offsetof(_DEVICE_NODE_INFO, UseTransferService) == 32 && offsetof(_DEVICE_NODE_INFO, Name) == 36);
static_assert(offsetof(_DEVICE_NODE_INFO, MediaType) == 60 && offsetof(_DEVICE_NODE_INFO, Channel) == 64);
static_assert(offsetof(_DEVICE_NODE_INFO, OpenPrivacy) == 120 && offsetof(_DEVICE_NODE_INFO, Share) == 124);
static_assert(offsetof(_DEVICE_NODE_INFO, Upgrade) == 144 && offsetof(_DEVICE_NODE_INFO, Description) == 148);
static_assert(sizeof(_DEVICE_TRANSFER_INFO) == 36 && offsetof(_DEVICE_TRANSFER_INFO, relay_port) == 32);

inline bool is_device_node_type(int32_t type)
{
    return type == NODE_TYPE_DEVICE || type == NODE_TYPE_MULTI_DEVICE;
}
