#pragma once
// Records of the LAN device search ("uid.impl.utility.device_search") and
// its engine configuration.

#include <cstddef>
#include <cstdint>

struct callback_m;

// The LAN device search found no usable local network.
constexpr int DEVICE_SEARCH_E_NO_NETWORK = 0x40B0000D;

#pragma pack(push, 4)

// Argument of init.
struct _DEVICE_SEARCH_PARAM_INL {
    uint32_t mode;       // 1 broadcast, 2 multicast, other: both (broadcast first)
    const char* ip;      // the phone's address, or null
    const char* mask;
    const char* gateway;
    uint32_t interval;   // broadcast resend interval in seconds; 0 means 5
    callback_m* callback; // (_DEVICE_SEARCH_RES_INL, int)
};

// Argument of config_info.
struct _CONFIG_SN_LOT_UPDATE_INFO {
    const char* IP;
    const char* Mac;
    const char* WifiMac;
    uint32_t ConfigType; // 0 serial number and key, 1 lot, 2 update
    const char* SN;
    const char* DevKey;
    const char* Lot;
    uint32_t UpdateType;
    const char* UpdateFile;
    const char* Md5;
};

#pragma pack(pop)

// Argument of reset_ip.
struct _RESET_IP_INL {
    const char* SN;
    const char* CONFLICTIP;
    const char* SETIP;
    const char* SETMASK;
    const char* SETGATEWAY;
};

// Address, mask and gateway in dotted notation.
struct _LOCAL_NET_INFO {
    char ip[32];
    char mask[32];
    char gateway[32];
};

#pragma pack(push, 1)

// One device's reply; each text NUL-terminated within its field.
struct _DEVICE_SEARCH_RES_INL {
    int16_t port;
    char host[32];
    int32_t VideoChannel;
    int32_t IPStatus;
    int32_t Update;
    char DevName[64];
    char DevType[64];
    char SN[64];
    char Mac[20];
    char WifiMac[20];
    char Lot[40];
    char Ver[40];
    char MUrl[40];
    char Upnp[40];
    char ChannelName[260];
    char DevKey[64];
    char sender[32];
};

#pragma pack(pop)

static_assert(sizeof(_DEVICE_SEARCH_PARAM_INL) == 4 + 3 * sizeof(void*) + 4 + sizeof(void*));
static_assert(offsetof(_DEVICE_SEARCH_PARAM_INL, ip) == 4);
static_assert(sizeof(_CONFIG_SN_LOT_UPDATE_INFO) == 8 * sizeof(void*) + 8);
static_assert(offsetof(_CONFIG_SN_LOT_UPDATE_INFO, ConfigType) == 3 * sizeof(void*));
static_assert(sizeof(_LOCAL_NET_INFO) == 96);
static_assert(offsetof(_DEVICE_SEARCH_RES_INL, host) == 2);
static_assert(offsetof(_DEVICE_SEARCH_RES_INL, VideoChannel) == 34);
static_assert(offsetof(_DEVICE_SEARCH_RES_INL, DevName) == 46);
static_assert(offsetof(_DEVICE_SEARCH_RES_INL, ChannelName) == 438);
static_assert(offsetof(_DEVICE_SEARCH_RES_INL, sender) == 762);
static_assert(sizeof(_DEVICE_SEARCH_RES_INL) == 794);

// How the engine finds its network and which ports it uses. The defaults are
// the deployed behaviour; tests and special set-ups change them before init.
struct device_search_config_t {
    // Broadcast resend interval in milliseconds; 0: the init argument's
    // seconds (0 there meaning 5).
    uint32_t resend_ms = 0;
    uint16_t broadcast_port = 21000;
    uint16_t multicast_send_port = 22000;
    uint16_t multicast_listen_port = 22001;
    // When set, the non-empty address, mask and gateway given to init are
    // used instead of those found on the system.
    bool given_addresses_first = false;
    // Interface to read the address and mask from; empty: the interface of
    // the default route.
    char interface_name[16] = {};
    char send_group[16] = "239.255.43.1";
    char listen_group[16] = "239.255.43.2";
};
