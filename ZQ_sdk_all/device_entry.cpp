/*
 * Turns the session's callback-driven operations into plain calls for the app. A handle carries
 * one reference to a session or command; an entry point checks its arguments, takes the object out
 * of the handle, starts the operation and, where an answer is needed, blocks on a waiter whose
 * callback receives it. Opening creates a handle, stopping leaves the object in it, and closing
 * releases the object and empties it. An object that fails during opening is closed and released
 * before the call returns, so the app gets either a filled handle or an error.
 */
#include "device_entry.h"

#include "bas/TAsynWaiter.h"
#include "bas/mem.h"
#include "codec/codec_error.h"
#include "device/device_commands.h"
#include "device/live_command_t.h"
#include "device/pu_proxy_t.h"

#include <algorithm>
#include <cstring>

namespace {

// Clears the top four bits: 0x40900107 becomes 0x00900107. The ZQ_E_ codes 0x1000002 and 0x1000003
// have those bits clear already and pass through unchanged.
int masked(int error)
{
    return error & 0x0fffffff;
}

// The cast is not checked at run time, so T must be the type the handle was filled with. Callers
// test the result for null, which marks an empty handle.
template <class T>
T* object_of(proxy_obj_t* h)
{
    return static_cast<T*>(h->get_obj());
}

// The frame callback of a stream: the app's function and user data, called
// on the thread that delivers the frame.
bas::callback<void(PROTO_FRAME_DATA_*, int)> app_frame_callback(frame_callback_t fn, void* user)
{
    if (!fn)
        return {};
    return bas::callback<void(PROTO_FRAME_DATA_*, int)>(
        [fn, user](PROTO_FRAME_DATA_* f, int e) { fn(user, f, static_cast<uint32_t>(e)); });
}

// A close result as the int the waiter keeps.
bas::callback<void(unsigned int)> forward_to(bas::callback<void(int)> target)
{
    return bas::callback<void(unsigned int)>([target](unsigned int v) { target.emit(static_cast<int>(v)); });
}

// Writes no terminator and leaves the field alone when the text is empty, so it relies on a field
// that was zero-filled beforehand. A text as long as the field, such as 14 characters in sn[14],
// fills it with no zero at the end.
void copy_if_set(char* field, const char* text, size_t limit)
{
    size_t n = std::min(std::strlen(text), limit);
    if (n)
        std::memcpy(field, text, n);
}

// Releases the handle's object through its type and empties the handle.
template <class T>
int close_handle(proxy_obj_t* h)
{
    if (!h)
        return ZQ_E_BAD_ARGUMENT;
    T* obj = object_of<T>(h);
    if (!obj)
        return ZQ_E_EMPTY_HANDLE;
    // Closed while the reference is still held, then released. Emptying the handle makes a second
    // close return ZQ_E_EMPTY_HANDLE instead of touching the object again.
    obj->close();
    obj->release();
    h->reset_obj();
    return ZQ_OK;
}

// An object whose open failed: closed, its reference dropped, the code masked.
template <class T>
int drop(T* obj, int error)
{
    obj->close();
    obj->release();
    return masked(error);
}

// Wraps a made command in a new handle; the handle keeps the reference.
template <class T>
int hand_out(T* obj, proxy_obj_t** out)
{
    proxy_obj_t* h = proxy_obj_new();
    // Without a handle the app could never close the object, so it is dropped here.
    if (!h)
        return drop(obj, ZQ_E_CREATE_FAILED);
    h->set_obj(obj);
    *out = h;
    return ZQ_OK;
}

// Waits for an open's answer, then hands the object out or drops it.
template <class T>
int wait_and_hand_out(T* obj, bas::TAsynWaiter<void(int)>& waiter, proxy_obj_t** out)
{
    // Tested before the wait, because without an object there is no operation to answer the
    // waiter.
    if (!obj)
        return ZQ_E_CREATE_FAILED;
    waiter.wait(-1);
    if (int e = waiter.v1(); e != 0)
        return drop(obj, e);
    return hand_out(obj, out);
}

} // namespace

int device_login_timed(const char* server, uint16_t port, const char* sn, const char* user,
                       const char* password, AUTH_TYPE_ type, const session_timing_t* timing,
                       proxy_obj_t** out)
{
    if (!out)
        return ZQ_E_BAD_ARGUMENT;
    *out = nullptr;
    // The length limits are inclusive: 50 characters for the server and 14 for the serial number
    // pass, 51 and 15 do not. Either user or password may be null, but not both.
    if (!server || std::strlen(server) > 50 || !sn || std::strlen(sn) > 14 || (!user && !password))
        return ZQ_E_BAD_ARGUMENT;
    // Made before the session, so that a failure here leaves nothing to undo.
    bas::TAsynWaiter<void(int)> waiter(false);
    if (!waiter.valid())
        return ZQ_E_CREATE_FAILED;
    pu_proxy_t* s = pu_proxy_t::create(timing ? *timing : session_timing_t());
    if (!s)
        return ZQ_E_CREATE_FAILED;
    // A null user selects the overload that takes only the password and serial number. If either
    // setter fails, the session is dropped before any authentication starts.
    bool ok = user ? s->set_auth_info(user, password, sn, type) : s->set_auth_info(password, sn, type);
    ok = ok && s->set_connect_info(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, server, port, sn, 1024, 1, 4);
    if (!ok)
        return drop(s, ZQ_E_BAD_ARGUMENT);
    bas::callback<void(int)> cb = waiter.callback();
    s->start_auth(cb);
    return wait_and_hand_out(s, waiter, out);
}

int device_login(const char* server, uint16_t port, const char* sn, const char* user, const char* password,
                 AUTH_TYPE_ type, proxy_obj_t** out)
{
    return device_login_timed(server, port, sn, user, password, type, nullptr, out);
}

int device_logout(proxy_obj_t* session)
{
    // The result is kept aside because the spare pages can go back only after the close, and they
    // go back even when the close reports an error.
    const int rc = close_handle<pu_proxy_t>(session);
    // The session's large bodies are gone: so are the pages kept for more.
    mem_give_back_spare();
    return rc;
}

int device_get_info(proxy_obj_t* session, _DEVICE_INFO* info)
{
    if (!session || !info)
        return ZQ_E_BAD_ARGUMENT;
    pu_proxy_t* s = object_of<pu_proxy_t>(session);
    if (!s)
        return ZQ_E_EMPTY_HANDLE;
    bas::TAsynWaiter<void(PROTO_DEV_INFO_RESP_, int)> waiter(false);
    if (!waiter.valid())
        return ZQ_E_CREATE_FAILED;
    s->get_device_info(waiter.callback());
    waiter.wait(-1);
    // On an error info is left untouched, as its fields are filled only below.
    if (int e = waiter.v2(); e != 0)
        return masked(e);
    PROTO_DEV_INFO_RESP_ r = waiter.v1();
    copy_if_set(info->dev_name, r.dev_name, sizeof(info->dev_name));
    copy_if_set(info->dev_type, r.dev_type, sizeof(info->dev_type));
    copy_if_set(info->sn, r.sn, sizeof(info->sn));
    info->total_channel = r.total_channel;
    info->alarm_in_count = r.alarm_in_count;
    info->alarm_out_count = r.alarm_out_count;
    info->sensor = r.sensor;
    const int32_t total = r.total_channel; // a copy: the record is byte-packed
    // The record has 20 slots. A device with 32 channels fills all 20 while total_channel still
    // says 32, so a reader of channels must stop at 20; a device with 4 fills the first 4.
    const int slots = total < 20 ? total : 20;
    for (int i = 0; i < slots; ++i) {
        auto* c = static_cast<_CHANNEL_CAPACITY*>(mem_alloc(sizeof(_CHANNEL_CAPACITY)));
        // Running out of memory ends the filling but not the call: the records made so far stay
        // valid, and the later slots keep what the caller put there.
        if (!c)
            break;
        std::memset(c, 0, sizeof(*c));
        // A channel the description lacks stays a zero-filled record.
        if (const PROTO_CHANNEL_INFO_* src = r.channels ? r.channels[i] : nullptr) {
            // Any non-zero flag is stored as 1.
            c->video_support = src->video_support != 0;
            c->audio_support = src->audio_support != 0;
            c->talk_support = src->talk_support != 0;
            c->ptz_support = src->ptz_support != 0;
            c->audio_type = src->audio_type;
            c->audio_sample = src->audio_sample;
            c->audio_channel = src->audio_channel;
            copy_if_set(c->video_name, src->video_name, sizeof(c->video_name));
            copy_if_set(c->channel_name, src->channel_name, sizeof(c->channel_name));
        }
        info->channels[i] = c;
    }
    return ZQ_OK;
}

// Walks all the slots, not just total_channel of them, so a slot that device_get_info did not fill
// must hold null from the caller's zero-fill. Each slot is nulled after the free, so a repeated
// call does not free the same record twice.
void device_free_channels(_DEVICE_INFO* info)
{
    if (!info)
        return;
    // Byte-packed: the slots are reached through the member, never by reference.
    for (size_t i = 0; i < sizeof(info->channels) / sizeof(info->channels[0]); ++i) {
        mem_free(info->channels[i]);
        info->channels[i] = nullptr;
    }
}

// ---- live video ----

int real_time_video_open(proxy_obj_t* session, const _OPEN_VIDEO_PARAM* param, proxy_obj_t** out)
{
    if (!session || !param || !out)
        return ZQ_E_BAD_ARGUMENT;
    *out = nullptr;
    pu_proxy_t* s = object_of<pu_proxy_t>(session);
    if (!s)
        return ZQ_E_EMPTY_HANDLE;
    PROTO_OPEN_RTV_REQ_ req{param->channel, param->stream_type, param->video_type};
    static const uint8_t zero[8] = {};
    // One non-zero reserved byte does not fail the open: the command is made with an empty frame
    // callback, and the app's function is never called.
    bool bind = std::memcmp(param->reserved, zero, sizeof(zero)) == 0;
    // The open callback is left empty because nothing is awaited here; real_time_video_start makes
    // the request and collects the answer.
    real_time_video_command_t* c =
        s->open_real_time_video(req, {}, bind ? app_frame_callback(param->frame_cb, param->user_data)
                                              : bas::callback<void(PROTO_FRAME_DATA_*, int)>());
    if (!c)
        return ZQ_E_CREATE_FAILED;
    return hand_out(c, out);
}

int real_time_video_start(proxy_obj_t* video, _OPEN_VIDEO_RES* result)
{
    if (!video || !result)
        return ZQ_E_BAD_ARGUMENT;
    auto* c = object_of<real_time_video_command_t>(video);
    if (!c)
        return ZQ_E_EMPTY_HANDLE;
    bas::TAsynWaiter<void(PROTO_OPEN_RTV_RESP_, int)> waiter(false);
    if (!waiter.valid())
        return ZQ_E_CREATE_FAILED;
    c->request_open(waiter.callback(), true);
    waiter.wait(-1);
    // The result is written only after success, and its reserved field is not written at all.
    if (int e = waiter.v2(); e != 0)
        return masked(e);
    PROTO_OPEN_RTV_RESP_ r = waiter.v1();
    result->channel = static_cast<uint32_t>(r.channel);
    result->encoding = r.encoding;
    result->image_width = r.image_width;
    result->image_height = r.image_height;
    result->fps = r.fps;
    return ZQ_OK;
}

namespace {

// Asks the command to close and blocks until it answers. The object stays in the handle, so the
// matching close call is still needed to release it. The code for a null handle is a parameter
// because talk_stop returns ZQ_E_CREATE_FAILED where the others return ZQ_E_BAD_ARGUMENT.
template <class T>
int stop_and_wait(proxy_obj_t* h, int null_code)
{
    if (!h)
        return null_code;
    T* c = object_of<T>(h);
    if (!c)
        return ZQ_E_EMPTY_HANDLE;
    bas::TAsynWaiter<void(int)> waiter(false);
    if (!waiter.valid())
        return ZQ_E_CREATE_FAILED;
    // The talk command takes the waiter's int callback directly; the other commands report an
    // unsigned int and need forward_to in between.
    if constexpr (std::is_same_v<T, talk_command_t>)
        c->request_close(waiter.callback());
    else
        c->request_close(forward_to(waiter.callback()));
    waiter.wait(-1);
    int e = waiter.v1();
    return e ? masked(e) : ZQ_OK;
}

} // namespace

int real_time_video_stop(proxy_obj_t* video)
{
    return stop_and_wait<real_time_video_command_t>(video, ZQ_E_BAD_ARGUMENT);
}

int real_time_video_close(proxy_obj_t* video)
{
    const int rc = close_handle<real_time_video_command_t>(video);
    mem_give_back_spare(); // no more of its frames
    return rc;
}

// ---- live audio ----

int real_time_audio_open(proxy_obj_t* session, const _OPEN_AUDIO_PARAM* param, _OPEN_AUDIO_RES* result,
                         proxy_obj_t** out)
{
    if (!session || !param || !out || !result)
        return ZQ_E_BAD_ARGUMENT;
    *out = nullptr;
    pu_proxy_t* s = object_of<pu_proxy_t>(session);
    if (!s)
        return ZQ_E_EMPTY_HANDLE;
    bas::TAsynWaiter<void(PROTO_OPEN_RTA_RESP_, int)> waiter(false);
    if (!waiter.valid())
        return ZQ_E_CREATE_FAILED;
    // Unlike video, audio waits for the device's answer during the open, so its formats are known
    // before the app starts the stream.
    real_time_audio_command_t* c = s->open_real_time_audio(
        PROTO_OPEN_RTA_REQ_{param->channel}, waiter.callback(), app_frame_callback(param->frame_cb, param->user_data));
    if (!c)
        return ZQ_E_CREATE_FAILED;
    waiter.wait(-1);
    if (int e = waiter.v2(); e != 0)
        return drop(c, e);
    PROTO_OPEN_RTA_RESP_ r = waiter.v1();
    result->channel = static_cast<uint32_t>(r.channel);
    result->audio_type = r.audio_type;
    result->audio_sample = r.audio_sample;
    result->audio_channel = r.audio_channel;
    // The result is already filled at this point, so the app should go by the return code: if no
    // handle can be made, the values are there but the command is gone.
    return hand_out(c, out);
}

int real_time_audio_start(proxy_obj_t* audio)
{
    if (!audio)
        return ZQ_E_BAD_ARGUMENT;
    auto* c = object_of<real_time_audio_command_t>(audio);
    if (!c)
        return ZQ_E_EMPTY_HANDLE;
    // No waiter is used: ZQ_OK means that the request was issued, not that the device has agreed.
    c->request_open();
    return ZQ_OK;
}

int real_time_audio_stop(proxy_obj_t* audio)
{
    return stop_and_wait<real_time_audio_command_t>(audio, ZQ_E_BAD_ARGUMENT);
}

int real_time_audio_close(proxy_obj_t* audio)
{
    return close_handle<real_time_audio_command_t>(audio);
}

// ---- talk ----

int talk_open(proxy_obj_t* session, const _TALK_PARAM* param, proxy_obj_t** out)
{
    if (!session || !param || !out)
        return ZQ_E_BAD_ARGUMENT;
    *out = nullptr;
    pu_proxy_t* s = object_of<pu_proxy_t>(session);
    if (!s)
        return ZQ_E_EMPTY_HANDLE;
    bas::TAsynWaiter<void(int)> waiter(false);
    if (!waiter.valid())
        return ZQ_E_CREATE_FAILED;
    PROTO_TALK_REQ_ req{param->channel, param->audio_type, param->audio_sample, param->audio_channel};
    talk_command_t* c = s->open_talk(req, waiter.callback());
    return wait_and_hand_out(c, waiter, out);
}

int talk_send_frame(proxy_obj_t* talk, const PROTO_FRAME_DATA_* frame)
{
    // The frame is checked before the handle's object, so an oversized frame gives
    // ZQ_E_BAD_ARGUMENT even on an empty handle.
    if (!talk || !frame || !frame->data || !talk_command_t::frame_fits(frame->length))
        return ZQ_E_BAD_ARGUMENT;
    auto* c = object_of<talk_command_t>(talk);
    if (!c)
        return ZQ_E_EMPTY_HANDLE;
    c->request_send(*frame);
    return ZQ_OK;
}

// Sends nothing, because talk_open has already waited for the device's answer; it only tells
// whether the handle still holds a command.
int talk_start(proxy_obj_t* talk)
{
    if (!talk)
        return ZQ_E_CREATE_FAILED;
    return talk->get_obj() ? ZQ_OK : ZQ_E_EMPTY_HANDLE;
}

int talk_stop(proxy_obj_t* talk)
{
    return stop_and_wait<talk_command_t>(talk, ZQ_E_CREATE_FAILED);
}

int talk_close(proxy_obj_t* talk)
{
    // Tested here because close_handle would return ZQ_E_BAD_ARGUMENT for null, while talk_start
    // and talk_stop return ZQ_E_CREATE_FAILED.
    if (!talk)
        return ZQ_E_CREATE_FAILED;
    return close_handle<talk_command_t>(talk);
}

// ---- remote record ----

int remote_record_open(proxy_obj_t* session, uint32_t channel, proxy_obj_t** out)
{
    if (!out || !session)
        return ZQ_E_BAD_ARGUMENT;
    *out = nullptr;
    pu_proxy_t* s = object_of<pu_proxy_t>(session);
    if (!s)
        return ZQ_E_EMPTY_HANDLE;
    bas::TAsynWaiter<void(int)> waiter(false);
    if (!waiter.valid())
        return ZQ_E_CREATE_FAILED;
    // The command reports an unsigned int, so forward_to adapts it to the waiter. A non-zero
    // answer drops the command and leaves *out null.
    remote_record_command_t* c = s->remote_record(channel, forward_to(waiter.callback()));
    return wait_and_hand_out(c, waiter, out);
}

// Recording was requested by remote_record_open, so this only checks the handle; the second
// argument is ignored, as it is in remote_record_stop.
int remote_record_start(proxy_obj_t* record, int32_t)
{
    if (!record)
        return ZQ_E_BAD_ARGUMENT;
    return record->get_obj() ? ZQ_OK : ZQ_E_EMPTY_HANDLE;
}

int remote_record_stop(proxy_obj_t* record, int32_t)
{
    return stop_and_wait<remote_record_command_t>(record, ZQ_E_BAD_ARGUMENT);
}

int remote_record_close(proxy_obj_t* record)
{
    return close_handle<remote_record_command_t>(record);
}
