#pragma once
// Plain request commands of a device session: talk, remote record and the
// device description. Each is queued by the session and answered through its
// response callback on the session's strand.

#include "bas/callback.h"
#include "bas/retained.h"
#include "device/PROTO_FRAME_DATA_.h"
#include "device/device_records.h"
#include "net/net_port_command_tt.h"

#include <atomic>

class talk_command_t : public net::net_port_command_t {
public:
    enum : int { k_opening = 0, k_open = 1, k_closing = 2 };

    talk_command_t(const PROTO_TALK_REQ_& request, bas::callback<void(int)> callback);

    // Caller's audio thread: one encoded frame (data holds the payload only).
    // Sent only while the command is open on a port. On a version-2 link the
    // frame header goes first; fields the caller left 0 are filled in.
    // False (nothing sent) for a frame no message body can hold.
    static bool frame_fits(uint32_t length);
    void request_send(const PROTO_FRAME_DATA_& frame);
    // Ends the talk; callback gets 0 or an error.
    void request_close(bas::callback<void(int)> callback);

    void f_parse_response(net::net_port_header_t header, retained<buffer*> body);
    void f_parse_error(int code);

    bas::callback<void(int)> open_callback;
    // An error that ended the talk while it was open (for example the
    // time-out): the next close request is answered with it.
    std::atomic<int> ended_error{0};
    bas::callback<void(int)> stop_callback;
    std::atomic<int> state{k_opening};
    PROTO_TALK_REQ_ request{};
};

class remote_record_command_t : public net::net_port_command_t {
public:
    enum : int { k_starting = 0, k_stopping = 1 };

    remote_record_command_t(unsigned int channel, bas::callback<void(unsigned int)> callback);

    void request_close(bas::callback<void(unsigned int)> callback);
    void f_parse_response(net::net_port_header_t header, retained<buffer*> body);
    void f_parse_error(int code);

    // Answered start (the session does not time an answered recording out).
    bool x_started() const { return started.load(); }

    bas::callback<void(unsigned int)> open_callback;
    bas::callback<void(unsigned int)> stop_callback;
    std::atomic<int> state{k_starting};
    std::atomic<bool> started{false};
    std::atomic<bool> stop_answered{false};
    unsigned int channel = 0;
};

class get_device_info_command_t : public net::net_port_command_t {
public:
    explicit get_device_info_command_t(bas::callback<void(PROTO_DEV_INFO_RESP_, int)> callback);

    void f_parse_response(net::net_port_header_t header, retained<buffer*> body);
    // Reads a description; false when it is not one (the record stays empty).
    static bool parse(const char* text, PROTO_DEV_INFO_RESP_& out);

    bas::callback<void(PROTO_DEV_INFO_RESP_, int)> reply_callback;
};

// The fixed text of the description request (without its zero byte).
extern const char k_device_info_request[];
