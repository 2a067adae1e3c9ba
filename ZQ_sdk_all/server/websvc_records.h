#pragma once
// Records of the web service: what the replies fill and what callers hand in.
// Heap texts are NUL-terminated texts of the library's allocator (mem_free);
// fixed texts always hold a NUL within their width.

#include <cstdint>

#pragma pack(push, 1)
// GetUserInfo; 94 bytes, no gaps.
struct _UserInfo {
    int32_t ID;
    char* Name;
    char* NickName;
    char* Tel;
    char* Mobile;
    char* Address;
    char* RegDate;
    char* LastLoginDate;
    char* Email;
    uint8_t EmailValid;
    int32_t Actor;
    char* Roles[2];
    uint8_t UseAlarmService;
    int32_t UseTransferService;
};
#pragma pack(pop)
static_assert(sizeof(_UserInfo) == 94, "_UserInfo is packed");

#pragma pack(push, 4)
// ModifyGroup's input.
struct _ZQGroupInfo {
    int32_t ID;
    const char* Name;
    const char* Comment;
    int32_t ParentID;
    const int32_t* Devices;
    int32_t DeviceCount;
};
#pragma pack(pop)

// One transfer service: its servers, service period and ids.
struct _ZQTransferServiceInfo {
    char* ServiceName;
    char* NATServerIP1;
    int32_t NATServerPort1;
    char* NATServerIP2;
    int32_t NATServerPort2;
    char* RelayServerIP;
    int32_t RelayServerPort;
    char* ServiceTimeStart;
    char* ServiceTimeEnd;
    char* TransferServiceID;
    char* ServerSN;
};

// GetTransferServiceInfoEx's record (the base holds every field, so the
// record keeps a plain layout).
struct ZQTransferServiceInfoEx : _ZQTransferServiceInfo {};

// GetDeviceTransferConfig: the transfer service of one device.
struct _ZQDeviceTransferConfig {
    int32_t DeviceID;
    char* ServiceID;
    char* DeviceSN;
    int32_t UseTransferService;
};

// A value-added-service record (no reply fills the list that holds them).
struct _ZQVASInfo {
    int32_t StartTime;
    int32_t EndTime;
    int32_t Flow;
    char* DeviceSN;
    char* Ip;
    char* LoginWay;
    char* Destination;
    char* ServiceName;
    char* TimeLong;
    char* Remark;
    char* Reserved1;
    char* Reserved2;
};

// The value-added-service account (16 bytes, kept zeroed).
struct _ZQVASUserInfo {
    int32_t Reserved[4];
};
static_assert(sizeof(_ZQVASUserInfo) == 16, "16-byte record");

// GetDeviceInfoBySN of the management service.
struct _ZQNetAlarmDeviceInfo {
    int32_t ID;
    char SN[64];
    char Name[256];
    char URI[32];
    char EthernetURI[32];
    char LastUpdate[64];
    int32_t MediaType;
    char Channel[1024];
    char Model[64];
    char Hardware[100];
    char Software[100];
    int32_t UseTransferService;
    int32_t ServerStatus;
    char NATServerIP1[16];
    char NATServerIP2[16];
    int32_t NATServerPort1;
    int32_t NATServerPort2;
    char RelayServerIP[16];
    int32_t RelayServerPort;
    char ServerSN[64];
    char ServerPWD[64];
};

// One entry of the alarm history.
struct _AlarmHistoryInfo {
    char ID[50];
    char ImageUrl[512];
    char Content[1024];
    char SN[14];
    char DeviceName[128];
    int32_t State;
    char Dtime[20];
};

// One system notice.
struct _SysNotiInfo {
    char ID[50];
    char content[1024];
    char title[512];
    char dtime[20];
};

#pragma pack(push, 1)
// GetAlarm's alarm, by value.
struct _AlarmInfo {
    char ID[128];
    char ImageUrl[512];
    char Content[1024];
    char SN[14];
    char DeviceName[128];
    int32_t State;
    char Dtime[64];
};

// One shared device of GetShareDevice.
struct _DeviceInfoNew {
    char ID[128];
    char SN[14];
    char Name[128];
    char URI[512];
    char EthernetURI[512];
    char LastUpdate[64];
    int32_t MediaType;
    char Channel[1024];
    uint8_t is_Online;
    int32_t Share;
    int32_t Upgrade;
    char Model[64];
    char Hardware[100];
    char Software[100];
    char LoginKey[50];
    char Screenshot[512];
    char Description[512];
    char* Tags; // TagCount NUL-terminated texts one after another (tag_at); null without tags
    int32_t TagCount;
};
#pragma pack(pop)

// A tag's text is kept up to this many bytes.
constexpr uint32_t k_max_tag_text = 1023;

// Tag j (0 <= j < TagCount) of a shared device.
inline const char* tag_at(const _DeviceInfoNew& d, int j)
{
    const char* t = d.Tags;
    for (; t && j > 0; --j)
        t += __builtin_strlen(t) + 1;
    return t;
}

// Bytes of the tag block, the NULs included.
inline size_t tags_bytes(const _DeviceInfoNew& d)
{
    size_t n = 0;
    for (int j = 0; d.Tags && j < d.TagCount; ++j)
        n += __builtin_strlen(d.Tags + n) + 1;
    return n;
}

// The caller's description of one share.
struct _DeviceShareInfo {
    char DeviceID[128];
    char Tags[1024];
    char Description[1024];
};
