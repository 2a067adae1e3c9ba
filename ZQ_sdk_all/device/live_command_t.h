#pragma once
// Live video and live audio commands. A caller's command is a subscriber,
// never sent to the device; the session links it to the one device stream
// of the same video (channel, stream type, video type) or audio channel,
// which alone travels over a port, opens on the device while a subscriber
// wants it, and hands every frame to every wanting subscriber.
//
// The caller's requests (open, close, I-frame) replace the subscriber's
// callbacks in a step posted to the session's strand, where those callbacks
// are emitted: never while the strand is inside one of them. Flags that the
// strand writes and the caller's thread reads are atomics.

#include "bas/callback.h"
#include "bas/retained.h"
#include "bas/strand_r.h"
#include "device/PROTO_FRAME_DATA_.h"
#include "device/counter_t.h"
#include "device/device_records.h"
#include "net/net_port_command_tt.h"

#include <atomic>
#include <mutex>
#include <vector>

class pu_proxy_t;

class live_command_t : public net::net_port_command_t, public counter_t<live_command_t> {
public:
    enum : int { k_opening = 0, k_open = 1, k_iframe = 2, k_closing = 3 };
    enum : int { k_not_linked = 0, k_linked = 1, k_link_failed = 2 };

    // Wire codes of the stream kind.
    struct codes_t {
        uint32_t open, frame, close;
        uint16_t media_kind;
    };

    explicit live_command_t(const codes_t& codes) : codes(codes) {}
    ~live_command_t() override;

    // Caller's thread: stop wanting the stream; callback gets 0 or an error.
    void request_close(bas::callback<void(unsigned int)> callback);

    // Any thread. Once it returns, no frame callback runs any more, also not
    // one the strand was delivering meanwhile (the caller may then free what
    // its callback uses). From within the frame callback it does not wait.
    void close() override;
    // Strand: gives a subscriber its session hooks, unless it was closed
    // already (false: nothing is set). Against close, so that a subscriber
    // closed before its link is never linked, and one closed after it
    // reaches the session through its close hook.
    bool i_attach(message_cb request, close_cb_t closed);
    // Strand: a frame (or null and an error) to the caller while open.
    void i_deliver(PROTO_FRAME_DATA_* frame, int error);

    // Packages a frame body; returns the copy to free (mem_free) or null.
    // A body too short for its frame header yields no frame (length 0).
    uint8_t* package_frame(const net::net_port_header_t& h, buffer* body, PROTO_FRAME_DATA_& frame) const;

    bool x_linked() const { return link_state.load() == k_linked; }

    const codes_t codes;
    int32_t channel = 0;
    uint16_t frame_stream_type = 0; // stream type written into packaged frames

    std::atomic<int> state{k_opening};
    std::atomic<bool> open_wanted{false};
    std::atomic<int> link_state{k_not_linked};

    // Strand only.
    bool answered = false;     // subscriber: open answered
    bool answer_each_open = false; // subscriber: every open request gets an answer
    uint32_t open_error = 0;   // device stream: result of its last open
    retained<buffer*> open_reply; // device stream: body of its successful open
    live_command_t* device = nullptr; // subscriber: its device stream (one reference)
    std::vector<live_command_t*> subscribers; // device stream: no references

    // The session's strand, set before the subscriber is handed out.
    retained<strand_r> home;

    bas::callback<void(PROTO_FRAME_DATA_*, int)> frame_callback;
    bas::callback<void(unsigned int)> stop_callback;
    bas::callback<void(unsigned int)> iframe_callback;

    // An open reply's body is a "Message" document.
    static bool readable_open_reply(buffer* body);
    // The subscriber's answer with the kept reply (parsed) or the error.
    virtual void i_answer_open(buffer* reply, uint32_t error) = 0;
    // The request body that opens this stream on the device.
    retained<buffer*> open_body;

protected:
    void i_send(uint32_t code, buffer* body);
    // Runs step on the home strand, after the work queued there before it
    // (the link among it); at once without a home.
    void i_on_home(bas::callback<void()> step);
    // Strand: the subscriber's request through its send hook, at once.
    void i_request_here(uint32_t code, buffer* body);

private:
    std::recursive_mutex deliver_lock_; // a delivery against close
    std::mutex hooks_lock_;             // the link's hooks against close
};

class real_time_video_command_t : public live_command_t {
public:
    real_time_video_command_t(const PROTO_OPEN_RTV_REQ_& request,
                              bas::callback<void(PROTO_OPEN_RTV_RESP_, int)> open_callback,
                              bas::callback<void(PROTO_FRAME_DATA_*, int)> frame_callback);

    // Caller's thread. With wait_linked, waits until the session has linked
    // the subscriber (or ended: the callback then gets 0x40900104).
    void request_open(bas::callback<void(PROTO_OPEN_RTV_RESP_, int)> callback, bool wait_linked);
    void request_iframe(bas::callback<void(unsigned int)> callback);

    static void parse_xml(const char* text, PROTO_OPEN_RTV_RESP_* reply);
    void i_answer_open(buffer* reply, uint32_t error) override;
    bool same_stream(const PROTO_OPEN_RTV_REQ_& r) const
    {
        return r.channel == channel && r.stream_type == stream_type && r.video_type == video_type;
    }

    int32_t stream_type = 0;
    int32_t video_type = 0;
    bas::callback<void(PROTO_OPEN_RTV_RESP_, int)> open_callback;
};

class real_time_audio_command_t : public live_command_t {
public:
    real_time_audio_command_t(const PROTO_OPEN_RTA_REQ_& request,
                              bas::callback<void(PROTO_OPEN_RTA_RESP_, int)> open_callback,
                              bas::callback<void(PROTO_FRAME_DATA_*, int)> frame_callback);

    // Caller's thread: wants the stream (again); the answer goes to the open
    // callback given at creation unless it was answered already.
    void request_open();

    static void parse_xml(const char* text, PROTO_OPEN_RTA_RESP_* reply);
    void i_answer_open(buffer* reply, uint32_t error) override;

    bas::callback<void(PROTO_OPEN_RTA_RESP_, int)> open_callback;
};
