#pragma once
// Plain entry points of the device session for the app: blocking calls that
// start an operation of the session or one of its commands and wait for its
// answer. Results: 0, 0x1000003 (bad argument), 0x1000002 (nothing could be
// made), -1 (empty handle) or the library's error with its top four bits
// cleared. Frames arrive through the frame callback on library threads and
// live only during the call; once a stream's close has returned, its frame
// callback runs no more (its user data may be freed).

#include <cstdint>

#include "device/PROTO_FRAME_DATA_.h"
#include "device/auth_info_t.h"
#include "proxy_obj_t.h"

struct session_timing_t;

#pragma pack(push, 1)
struct _CHANNEL_CAPACITY {
    char channel_name[260];
    char video_name[260];
    uint8_t video_support;
    uint8_t audio_support;
    uint8_t talk_support;
    uint8_t ptz_support;
    int32_t audio_type;
    int32_t audio_sample;
    int32_t audio_channel;
};

struct _DEVICE_INFO {
    char dev_name[260];
    char dev_type[64];
    char sn[14];
    int32_t total_channel;
    int32_t alarm_in_count;
    int32_t alarm_out_count;
    int32_t sensor;
    _CHANNEL_CAPACITY* channels[20];
};

typedef PROTO_FRAME_DATA_ _FRAME_DATA;
typedef void (*frame_callback_t)(void* user_data, _FRAME_DATA* frame, uint32_t error);

struct _OPEN_VIDEO_PARAM {
    int32_t channel;
    int32_t stream_type; // 1 main, 2 sub
    int32_t video_type;
    frame_callback_t frame_cb;
    uint8_t reserved[8]; // must be zero for frame_cb to be bound
    void* user_data;
};

struct _OPEN_VIDEO_RES {
    uint32_t channel;
    int32_t encoding;
    int32_t image_width;
    int32_t image_height;
    int32_t fps;
    int64_t reserved;
};

struct _OPEN_AUDIO_PARAM {
    int32_t channel;
    frame_callback_t frame_cb;
    void* user_data;
};

struct _OPEN_AUDIO_RES {
    uint32_t channel;
    int32_t audio_type;
    int32_t audio_sample;
    int32_t audio_channel;
};

struct _TALK_PARAM {
    int32_t channel;
    int32_t audio_type;
    int32_t audio_sample;
    int32_t audio_channel;
};
#pragma pack(pop)

static_assert(sizeof(_CHANNEL_CAPACITY) == 536);
static_assert(sizeof(_DEVICE_INFO) == 514 - 20 * 8 + 20 * sizeof(void*));
static_assert(sizeof(_OPEN_VIDEO_PARAM) == 36);
static_assert(sizeof(_OPEN_VIDEO_RES) == 28);
static_assert(sizeof(_OPEN_AUDIO_PARAM) == 20);
static_assert(sizeof(_TALK_PARAM) == 16);

extern "C" {
int device_login(const char* server, uint16_t port, const char* sn, const char* user, const char* password,
                 AUTH_TYPE_ type, proxy_obj_t** session);
int device_logout(proxy_obj_t* session);
// Fills info (the caller zero-fills it); the channel records are the caller's
// to free with device_free_channels.
int device_get_info(proxy_obj_t* session, _DEVICE_INFO* info);
void device_free_channels(_DEVICE_INFO* info);

int real_time_video_open(proxy_obj_t* session, const _OPEN_VIDEO_PARAM* param, proxy_obj_t** video);
int real_time_video_start(proxy_obj_t* video, _OPEN_VIDEO_RES* result);
int real_time_video_stop(proxy_obj_t* video);
int real_time_video_close(proxy_obj_t* video);

int real_time_audio_open(proxy_obj_t* session, const _OPEN_AUDIO_PARAM* param, _OPEN_AUDIO_RES* result,
                         proxy_obj_t** audio);
int real_time_audio_start(proxy_obj_t* audio);
int real_time_audio_stop(proxy_obj_t* audio);
int real_time_audio_close(proxy_obj_t* audio);

int talk_open(proxy_obj_t* session, const _TALK_PARAM* param, proxy_obj_t** talk);
int talk_send_frame(proxy_obj_t* talk, const PROTO_FRAME_DATA_* frame);
int talk_start(proxy_obj_t* talk);
int talk_stop(proxy_obj_t* talk);
int talk_close(proxy_obj_t* talk);

int remote_record_open(proxy_obj_t* session, uint32_t channel, proxy_obj_t** record);
int remote_record_start(proxy_obj_t* record, int32_t channel);
int remote_record_stop(proxy_obj_t* record, int32_t channel);
int remote_record_close(proxy_obj_t* record);
}

// device_login with the session's time limits (tests, benchmarks).
int device_login_timed(const char* server, uint16_t port, const char* sn, const char* user,
                       const char* password, AUTH_TYPE_ type, const session_timing_t* timing,
                       proxy_obj_t** session);
