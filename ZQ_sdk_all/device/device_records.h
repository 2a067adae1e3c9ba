#pragma once
// Requests and replies of the device commands (host byte order, byte-packed).

#include <cstdint>

#pragma pack(push, 1)
struct PROTO_OPEN_RTV_REQ_ {
    int32_t channel;
    int32_t stream_type; // 1 main, 2 sub
    int32_t video_type;
};

struct PROTO_OPEN_RTV_RESP_ {
    int32_t channel;
    int32_t encoding;
    int32_t image_width;
    int32_t image_height;
    int32_t fps;
    int32_t gop_size;
};

struct PROTO_OPEN_RTA_REQ_ {
    int32_t channel;
};

struct PROTO_OPEN_RTA_RESP_ {
    int32_t channel;
    int32_t audio_type;
    int32_t audio_sample;
    int32_t audio_channel;
};

struct PROTO_TALK_REQ_ {
    int32_t channel;
    int32_t audio_type;
    int32_t audio_sample;
    int32_t audio_channel;
};

// One channel of the device description (allocated zero-filled).
struct PROTO_CHANNEL_INFO_ {
    uint8_t video_support;
    char video_name[260];
    uint8_t audio_support;
    int32_t audio_type;    // -1 when the reply does not give it
    int32_t audio_sample;  // Hz, -1 when missing
    int32_t audio_channel; // -1 when missing
    uint8_t talk_support;  // 0xff when missing
    uint8_t ptz_support;   // 0xff when missing
    char channel_name[260];
};

// The device description. Copying moves the channel records: the source is
// marked given away and only the newest copy frees them.
struct PROTO_DEV_INFO_RESP_ {
    char dev_name[260];
    char dev_type[64];
    char sn[14];
    int32_t total_channel;
    PROTO_CHANNEL_INFO_** channels; // total_channel entries, null where absent
    int32_t alarm_in_count;
    int32_t alarm_out_count;
    int32_t sensor;
    int32_t audio_mix;
    uint8_t given_away;

    PROTO_DEV_INFO_RESP_();
    PROTO_DEV_INFO_RESP_(const PROTO_DEV_INFO_RESP_& other);
    PROTO_DEV_INFO_RESP_& operator=(const PROTO_DEV_INFO_RESP_& other);
    ~PROTO_DEV_INFO_RESP_();

private:
    void i_free();
};
#pragma pack(pop)

static_assert(sizeof(PROTO_CHANNEL_INFO_) == 536);
static_assert(sizeof(PROTO_DEV_INFO_RESP_) == 367);

// The most channels a description may report; a larger or negative count (or
// one that is no number) is refused as a bad reply.
constexpr int32_t k_max_device_channels = 64;
