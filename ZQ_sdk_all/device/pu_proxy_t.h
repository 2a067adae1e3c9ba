#pragma once
// The session with one video device: its login and connect data, its
// authenticated connections (session ports) and every command addressed to
// it in one pending list. A command that finds no usable connection starts
// an authentication; each authenticated socket is bound to a port of the
// protocol version the device spoke. Commands that the device leaves
// unanswered are timed out; a connection failure answers the waiting
// commands, and the session connects again only while commands wait.
//
// Everything runs on the session's strand, created with the session and
// shared by its ports; the public operations may be called from any thread.

#include "bas/active_object_tt.h"
#include "bas/callback.h"
#include "bas/retained.h"
#include "bas/timer_r.h"
#include "bas/timer_wheel_t.h"
#include "device/auth_info_t.h"
#include "device/counter_t.h"
#include "device/connect_info_t.h"
#include "device/device_records.h"
#include "device/PROTO_FRAME_DATA_.h"
#include "device/pu_proxy_tt.h"
#include "device/session_timing_t.h"
#include "net/net_port_command_tt.h"
#include "net/socket_r.h"
#include "net/zq_v1_protocol.h"
#include "net/zq_v2_protocol.h"

#include <atomic>
#include <vector>

class live_command_t;
class real_time_video_command_t;
class real_time_audio_command_t;
class talk_command_t;
class remote_record_command_t;

class pu_proxy_t : public bas::active_object_tt<pu_proxy_t>, public counter_t<pu_proxy_t> {
public:
    using command_t = net::net_port_command_t;
    using header_t = net::net_port_header_t;
    using v1_port_t = pu_proxy_tt<net::zq_v1_protocol>;
    using v2_port_t = pu_proxy_tt<net::zq_v2_protocol>;

    // A session with its strand and its check loop running; one reference
    // for the caller. Null when the runtime cannot make one.
    static pu_proxy_t* create(const session_timing_t& timing = {});

    pu_proxy_t();
    ~pu_proxy_t();

    // Texts may be null (field unchanged); a text longer than its field
    // (user 255, password 49, sn 13) refuses the whole call.
    bool set_auth_info(const char* user, const char* password, const char* sn, AUTH_TYPE_ type);
    // The device form: the password alone enters the digest.
    bool set_auth_info(const char* password, const char* sn, AUTH_TYPE_ type);
    // Hosts at most 49 characters, sn 13.
    bool set_connect_info(const char* host0, uint16_t port0, const char* host1, uint16_t port1,
                          const char* host2, uint16_t port2, const char* host3, uint16_t port3,
                          const char* host4, uint16_t port4, const char* sn, int policy, int mode,
                          int paths);

    // Connects now; callback (bas::callback<void(int)>) gets 0 once a socket
    // is bound, the authentication's error, or 0x40900103 when commands are
    // pending. Every start is answered once.
    void start_auth(callback_m* callback);

    void get_device_info(bas::callback<void(PROTO_DEV_INFO_RESP_, int)> callback);
    real_time_video_command_t* open_real_time_video(const PROTO_OPEN_RTV_REQ_& request,
                                                    bas::callback<void(PROTO_OPEN_RTV_RESP_, int)> open_callback,
                                                    bas::callback<void(PROTO_FRAME_DATA_*, int)> frame_callback);
    real_time_audio_command_t* open_real_time_audio(const PROTO_OPEN_RTA_REQ_& request,
                                                    bas::callback<void(PROTO_OPEN_RTA_RESP_, int)> open_callback,
                                                    bas::callback<void(PROTO_FRAME_DATA_*, int)> frame_callback);
    talk_command_t* open_talk(const PROTO_TALK_REQ_& request, bas::callback<void(int)> callback);
    remote_record_command_t* remote_record(unsigned int channel, bas::callback<void(unsigned int)> callback);

    // Status reports (code, connect type); set before use.
    bas::callback<void(unsigned int, int)> status_slot;

    // Binds a socket that is already authenticated, as an authentication
    // would (fuzzing, benchmarks).
    void x_adopt_socket(retained<socket_r> socket, int version);

    // Observation for tests (any thread).
    int x_auth_count() const { return auth_count_.load(); }
    int x_v1_port_count() const { return v1_count_.load(); }
    int x_bound_ports() const { return bound_.load(); }
    int x_pending_count() const { return pending_count_.load(); }
    int x_check_count() const { return checks_.load(); }
    bool x_check_armed() const { return check_armed_.load(); }

    // Strand side.
    void i_add_command(retained<command_t*> command);
    void i_check_working_commands();
    bool i_dispatch(command_t* command);
    void on_cmd_close(command_t* command);
    void i_while_close();
    void i_while_reset_slots();

    // Live streams (strand).
    template <class S, class Req>
    void i_link_live(retained<S*> subscriber, Req request);
    void do_live_request(live_command_t* subscriber, header_t header, retained<buffer*> body);
    void do_live_close(command_t* subscriber);
    void on_live_response(live_command_t* stream, header_t header, retained<buffer*> body);

private:
    using start_cb = bas::callback<void(int)>;

    void i_set_connect(connect_info_t info);
    void i_start_auth();
    void i_authenticate();
    void on_auth_cb(uint64_t generation, int error, retained<socket_r> socket, int version, int pending, int type);
    void i_bind_socket(uint64_t generation, retained<socket_r> socket, int version, int pending);
    void i_auth_err(uint64_t generation, int error, int pending, int type);
    // Walks the pending commands again once the reconnect delay has passed.
    void i_walk_later();
    // Counts the break of the bound link into the run of quick breaks.
    void i_note_break();
    uint32_t i_now() const { return static_cast<uint32_t>(reconnect_wheel_->x_now()); }
    void i_auth_deadline(uint64_t generation);
    bool i_should_inform() const;
    void i_answer_starts(int code);
    void on_error(uint32_t error);
    void on_unknown_message(header_t header);
    void i_check_cmd_list();
    void i_arm_check();
    void i_answer(command_t* command, uint32_t code);
    void i_remove_pending(command_t* command);
    bool i_in_pending(command_t* command) const;
    template <class Port>
    void i_adopt_port(Port* port);
    template <class Port>
    bool i_give(Port* port, command_t* command);
    void i_update_counts();

    // Live-stream helpers (strand).
    void i_want_open(live_command_t* stream);
    void i_check_status(live_command_t* stream);
    void i_response_open(live_command_t* stream, live_command_t* subscriber);
    void i_transfer_from(live_command_t* subscriber, live_command_t* stream);
    void i_parse_open_response(live_command_t* stream, header_t header, retained<buffer*> body);
    void i_transfer_data(live_command_t* stream, header_t header, buffer* body);
    void i_transfer_error(live_command_t* stream, uint32_t code);
    void i_requeue(live_command_t* stream);
    // A closed device stream that is wanted again: a fresh one of the same
    // stream takes its place in its list and its subscribers (one object a
    // use, so nothing still on its way to the closed one reaches the new
    // use); the fresh one, or the old one requeued when none can be made.
    live_command_t* i_renew(live_command_t* stream);
    template <class S>
    S* i_renew_in(std::vector<S*>& list, S* stream);
    // Closes a device stream and takes it off its port and the pending list
    // now, not through a close posted to the strand.
    void i_close_stream(live_command_t* stream);
    // Closes a device stream no subscriber holds and drops it from its list.
    void i_drop_stream(live_command_t* stream);

    session_timing_t timing_;
    std::vector<v1_port_t*> v1_ports_;
    v2_port_t* v2_port_ = nullptr;
    std::vector<start_cb> start_callbacks_;
    std::vector<real_time_video_command_t*> video_commands_;
    std::vector<real_time_audio_command_t*> audio_commands_;
    std::vector<command_t*> pending_commands_;
    bas::wheel_timer_t check_timer_; // on the service's timer wheel, as the ports' ticks
    bas::timer_wheel_t* reconnect_wheel_ = nullptr;
    bas::wheel_timer_t reconnect_timer_;
    timer_r auth_timer_;
    bas::callback<void()> check_callback_;
    auth_info_t auth_info_;
    connect_info_t connect_info_;
    int auth_pending_ = 0;
    uint64_t auth_generation_ = 0;
    // Times on the reconnect wheel's clock. A quick break is a link that
    // broke within reconnect_ms of its binding; quick breaks in a row (each
    // link made right after the break before it) make the next link wait.
    uint32_t last_auth_ms_ = 0;  // the last authentication began
    uint32_t link_auth_ms_ = 0;  // the authentication of the last bound link began
    uint32_t link_bound_ms_ = 0; // the last link was bound
    uint32_t last_break_ms_ = 0;
    int quick_breaks_ = 0;       // in a row
    bool link_unbroken_ = false; // a link was bound since the last break
    bool closed_ = false;
    // Port hooks, bound without a reference and disarmed before destruction.
    bas::callback<void(uint32_t)> error_slot_;
    bas::callback<void(command_t*)> closed_slot_;
    bas::callback<void(header_t, buffer*)> unknown_slot_;

    std::atomic<int> auth_count_{0};
    std::atomic<int> v1_count_{0};
    std::atomic<int> bound_{0};
    std::atomic<int> pending_count_{0};
    std::atomic<int> checks_{0};
    std::atomic<bool> check_armed_{false}; // the check loop runs (written on the strand)
};
