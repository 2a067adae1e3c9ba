#include "device/pu_proxy_t.h"

#include "bas/asio_svc_t.h"
#include "bas/mem.h"
#include "bas/times_t.h"
#include "device/authenticate_t.h"
#include "device/device_commands.h"
#include "device/live_command_t.h"
#include "device/session_errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t k_code_alarm_upload = 0x1104;

bool has_send_hook(const net::net_port_command_t* c)
{
    return c->request_cb.get_call() != nullptr;
}

live_command_t* as_live(net::net_port_command_t* c)
{
    return dynamic_cast<live_command_t*>(c);
}

// Copies text into a fixed field; false (nothing stored) when it does not fit.
bool fits(const char* text, size_t limit)
{
    return !text || std::strlen(text) <= limit;
}

void store(char* field, size_t size, const char* text)
{
    if (!text)
        return;
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(std::strlen(text), size - 1));
}

} // namespace

pu_proxy_t::pu_proxy_t()
{
    std::memset(static_cast<void*>(&auth_info_), 0, sizeof(auth_info_));
}

pu_proxy_t::~pu_proxy_t()
{
    check_timer_.cancel();
    reconnect_timer_.cancel();
    if (auth_timer_) {
        auth_timer_->cancel();
        auth_timer_.release();
    }
    for (v1_port_t* p : v1_ports_)
        p->release();
    if (v2_port_)
        v2_port_->release();
    for (auto* c : video_commands_)
        c->release();
    for (auto* c : audio_commands_)
        c->release();
    for (auto* c : pending_commands_)
        c->release();
}

pu_proxy_t* pu_proxy_t::create(const session_timing_t& timing)
{
    pu_proxy_t* s = mem_create_object<pu_proxy_t>();
    if (!s)
        return nullptr;
    s->timing_ = timing;
    // The strand exists from the start, so no work of the session ever runs
    // on a posting thread.
    strand_r strand = s->get_strand();
    // Without its timers the session could never time a command out.
    asio_svc_t* svc = asio_svc_instance();
    if (svc) {
        s->check_timer_.x_attach(svc->timer_wheel());
        s->reconnect_wheel_ = timing.reconnect_wheel ? timing.reconnect_wheel : svc->timer_wheel();
        s->reconnect_timer_.x_attach(s->reconnect_wheel_);
    }
    if (!strand || !svc || !s->auth_timer_.x_new_instance()) {
        s->release();
        return nullptr;
    }
    s->error_slot_ = bas::callback<void(uint32_t)>([s](uint32_t e) { s->on_error(e); });
    s->error_slot_.set_strand(strand);
    s->closed_slot_ = bas::callback<void(command_t*)>([s](command_t* c) { s->on_cmd_close(c); });
    s->unknown_slot_ = bas::callback<void(header_t, buffer*)>([s](header_t h, buffer*) { s->on_unknown_message(h); });
    retained<pu_proxy_t*> keep(s);
    // The check runs on the strand, and is armed only while commands are
    // pending (i_arm_check): an idle session has no timer that fires. Once
    // the session closed, the callback calls nothing and the loop ends.
    s->check_callback_ = bas::callback<void()>([keep] { keep->i_check_cmd_list(); });
    s->check_callback_.set_strand(strand);
    return s;
}

void pu_proxy_t::i_while_reset_slots()
{
    error_slot_.reset();
    closed_slot_.reset();
    unknown_slot_.reset();
}

// Version 1 matches replies by their code alone, so the answer to a stop of
// a remote recording (0x901) belongs to no exchange there: it goes to the
// recording that waits for it.
void pu_proxy_t::on_unknown_message(header_t h)
{
    if (h.command != (0x901u | net::k_reply_flag))
        return;
    for (command_t* c : pending_commands_) {
        auto* r = dynamic_cast<remote_record_command_t*>(c);
        if (r && r->x_open() && r->state.load() == remote_record_command_t::k_stopping && !r->stop_answered.load()) {
            retained<command_t*> keep(c);
            c->x_touch();
            c->response_cb(h, retained<buffer*>());
            return;
        }
    }
}

// ---- setters and start ----

bool pu_proxy_t::set_auth_info(const char* user, const char* password, const char* sn, AUTH_TYPE_ type)
{
    if (!fits(user, 255) || !fits(password, 49) || !fits(sn, 13))
        return false;
    auth_info_t next{};
    std::memset(static_cast<void*>(&next), 0, sizeof(next));
    std::string u = user ? user : "", p = password ? password : "", s = sn ? sn : "";
    bool hu = user, hp = password, hs = sn;
    retained<pu_proxy_t*> keep(this);
    bas::callback<void()> job([keep, u, p, s, hu, hp, hs, type] {
        auth_info_t& a = keep->auth_info_;
        if (hu)
            store(a.user, sizeof(a.user), u.c_str());
        if (hp)
            store(a.password, sizeof(a.password), p.c_str());
        if (hs)
            store(a.sn, sizeof(a.sn), s.c_str());
        a.auth_type = type;
    });
    x_strand().post(job);
    return true;
}

bool pu_proxy_t::set_auth_info(const char* password, const char* sn, AUTH_TYPE_ type)
{
    if (!fits(password, sizeof(auth_info_t::dev_password) - 1) || !fits(sn, 13))
        return false;
    std::string p = password ? password : "", s = sn ? sn : "";
    bool hp = password, hs = sn;
    retained<pu_proxy_t*> keep(this);
    bas::callback<void()> job([keep, p, s, hp, hs, type] {
        auth_info_t& a = keep->auth_info_;
        if (hp)
            store(a.dev_password, sizeof(a.dev_password), p.c_str());
        if (hs)
            store(a.sn, sizeof(a.sn), s.c_str());
        a.auth_type = type;
    });
    x_strand().post(job);
    return true;
}

bool pu_proxy_t::set_connect_info(const char* host0, uint16_t port0, const char* host1, uint16_t port1,
                                  const char* host2, uint16_t port2, const char* host3, uint16_t port3,
                                  const char* host4, uint16_t port4, const char* sn, int policy, int mode,
                                  int paths)
{
    const char* hosts[5] = {host0, host1, host2, host3, host4};
    const uint16_t ports[5] = {port0, port1, port2, port3, port4};
    for (const char* h : hosts)
        if (!fits(h, 49))
            return false;
    if (!fits(sn, 13))
        return false;
    connect_info_t info;
    for (int i = 0; i < 5; ++i) {
        std::memset(info.addr[i].host, 0, sizeof(info.addr[i].host));
        info.addr[i].port = 0;
        if (hosts[i]) {
            store(info.addr[i].host, sizeof(info.addr[i].host), hosts[i]);
            info.addr[i].port = ports[i];
        }
    }
    std::memset(info.sn, 0, sizeof(info.sn));
    store(info.sn, sizeof(info.sn), sn);
    info.policy = static_cast<ZQConnectPolicy>(policy);
    info.mode = mode;
    info.paths = static_cast<uint32_t>(paths);
    post_call(&pu_proxy_t::i_set_connect, info);
    return true;
}

void pu_proxy_t::i_set_connect(connect_info_t info)
{
    connect_info_ = info;
}

void pu_proxy_t::start_auth(callback_m* callback)
{
    start_cb cb(callback);
    retained<pu_proxy_t*> keep(this);
    bas::callback<void()> job([keep, cb] {
        pu_proxy_t* s = keep.get();
        if (s->closed_) {
            cb.emit(k_err_not_open);
            return;
        }
        bool busy = std::any_of(s->pending_commands_.begin(), s->pending_commands_.end(),
                                [](command_t* c) { return c->x_open(); });
        if (busy) {
            cb.emit(k_err_auth_refused);
            return;
        }
        // Every waiting start is answered by the authentication's result.
        s->start_callbacks_.push_back(cb);
        s->i_start_auth();
    });
    x_strand().post(job);
}

void pu_proxy_t::i_start_auth()
{
    if (auth_pending_ != 0)
        return; // the running authentication answers
    i_authenticate();
}

// ---- pending list ----

void pu_proxy_t::i_add_command(retained<command_t*> command)
{
    if (!command)
        return;
    if (closed_) {
        i_answer(command.get(), k_err_not_open);
        return;
    }
    command->retain();
    pending_commands_.push_back(command.get());
    i_arm_check();
    i_check_working_commands();
}

void pu_proxy_t::i_check_working_commands()
{
    bool need = false;
    for (size_t i = 0; i < pending_commands_.size();) {
        command_t* c = pending_commands_[i];
        if (!c->x_open()) {
            i_remove_pending(c);
            continue;
        }
        ++i;
        if (has_send_hook(c))
            continue;
        if (live_command_t* l = as_live(c); l && !l->open_wanted.load())
            continue; // a stream nobody wants waits
        if (!i_dispatch(c))
            need = true;
    }
    if (need && auth_pending_ == 0 && !closed_)
        i_authenticate();
    i_update_counts();
}

template <class Port>
bool pu_proxy_t::i_give(Port* port, command_t* command)
{
    port->i_add_command(retained<command_t*>(command));
    command->x_touch();
    command->request_cb(command->header, command->body);
    return true;
}

bool pu_proxy_t::i_dispatch(command_t* command)
{
    if (v2_port_ && v2_port_->i_is_binded())
        return i_give(v2_port_, command);
    for (v1_port_t* p : v1_ports_)
        if (p->i_is_binded() && !p->i_find_waitting_longlive_command(command->header.command, 0))
            return i_give(p, command);
    return false;
}

bool pu_proxy_t::i_in_pending(command_t* command) const
{
    return std::find(pending_commands_.begin(), pending_commands_.end(), command) != pending_commands_.end();
}

void pu_proxy_t::i_remove_pending(command_t* command)
{
    auto it = std::find(pending_commands_.begin(), pending_commands_.end(), command);
    if (it == pending_commands_.end())
        return;
    pending_commands_.erase(it);
    command->release();
    pending_count_ = static_cast<int>(pending_commands_.size());
}

void pu_proxy_t::on_cmd_close(command_t* command)
{
    if (!command->x_open()) // a stream asked again meanwhile stays
        i_remove_pending(command);
}

void pu_proxy_t::i_answer(command_t* command, uint32_t code)
{
    command->response_cb(header_t{0, 0, code, 0}, retained<buffer*>());
}

void pu_proxy_t::i_update_counts()
{
    int bound = v2_port_ && v2_port_->i_is_binded() ? 1 : 0;
    for (v1_port_t* p : v1_ports_)
        bound += p->i_is_binded() ? 1 : 0;
    // The bound count last: an observer that waits for it sees the others
    // of the same update.
    v1_count_ = static_cast<int>(v1_ports_.size());
    pending_count_ = static_cast<int>(pending_commands_.size());
    bound_ = bound;
}

// ---- authentication ----

void pu_proxy_t::i_authenticate()
{
    auth_pending_ = 1;
    uint64_t generation = ++auth_generation_;
    ++auth_count_;
    last_auth_ms_ = i_now();
    authenticate_t* a = mem_create_object<authenticate_t>();
    if (!a) {
        i_auth_err(generation, k_err_connect_failed, 0, 0);
        return;
    }
    a->set_timing(timing_.connect);
    retained<pu_proxy_t*> keep(this);
    a->authenticate(auth_info_, connect_info_,
                    authenticate::result_cb([keep, generation](int e, retained<socket_r> s, int v, int p, int t) {
                        keep->on_auth_cb(generation, e, std::move(s), v, p, t);
                    }));
    a->release();
    // An authentication whose paths never report still ends.
    bas::callback<void()> deadline([keep, generation] { keep->i_auth_deadline(generation); });
    deadline.set_strand(x_strand());
    auth_timer_->wait(timing_.auth_deadline_ms, deadline);
}

void pu_proxy_t::on_auth_cb(uint64_t generation, int error, retained<socket_r> socket, int version, int pending,
                            int type)
{
    if (error != 0) {
        post_call(&pu_proxy_t::i_auth_err, generation, error, pending, type);
        return;
    }
    status_slot(0u, type);
    post_call(&pu_proxy_t::i_bind_socket, generation, std::move(socket), version, pending);
}

void pu_proxy_t::i_auth_deadline(uint64_t generation)
{
    if (generation != auth_generation_ || auth_pending_ == 0)
        return;
    uint64_t next = ++auth_generation_; // later results of that one are dropped
    i_auth_err(next, k_err_connect_failed, 0, 0);
}

template <class Port>
void pu_proxy_t::i_adopt_port(Port* port)
{
    port->set_heartbeat(timing_.heartbeat_ms, timing_.heartbeat_drop_ms);
    port->open(x_strand());
    port->hook_evt_error(error_slot_);
    port->hook_evt_command_closed(closed_slot_);
    port->hook_evt_unknown_message(unknown_slot_);
}

void pu_proxy_t::i_bind_socket(uint64_t generation, retained<socket_r> socket, int version, int pending)
{
    if (closed_ || generation != auth_generation_) {
        if (socket)
            socket->close_socket();
        return;
    }
    auth_pending_ = pending;
    if (pending == 0)
        auth_timer_->cancel();
    if (version == 1) {
        v1_port_t* port = nullptr;
        for (v1_port_t* p : v1_ports_)
            if (!p->i_is_binded()) {
                port = p;
                break;
            }
        if (!port) {
            port = mem_create_object<v1_port_t>();
            if (!port) {
                socket->close_socket();
                i_answer_starts(k_err_connect_failed);
                return;
            }
            i_adopt_port(port);
            v1_ports_.push_back(port);
        }
        port->i_bind_socket(std::move(socket));
    } else if (version == 2) {
        for (command_t* c : pending_commands_)
            c->x_touch();
        if (!v2_port_) {
            v2_port_ = mem_create_object<v2_port_t>();
            if (!v2_port_) {
                socket->close_socket();
                i_answer_starts(k_err_connect_failed);
                return;
            }
            i_adopt_port(v2_port_);
        }
        v2_port_->stop_heartbeat();
        v2_port_->i_bind_socket(std::move(socket));
    } else {
        // A protocol this library does not speak: nothing is bound.
        if (socket)
            socket->close_socket();
        i_answer_starts(k_err_connect_failed);
        i_update_counts();
        return;
    }
    link_auth_ms_ = last_auth_ms_;
    link_bound_ms_ = i_now();
    link_unbroken_ = true;
    i_answer_starts(0);
    i_check_working_commands();
}

void pu_proxy_t::x_adopt_socket(retained<socket_r> socket, int version)
{
    retained<pu_proxy_t*> keep(this);
    bas::callback<void()> job([keep, socket, version] {
        keep->i_bind_socket(keep->auth_generation_, socket, version, keep->auth_pending_);
    });
    x_strand().post(job);
}

bool pu_proxy_t::i_should_inform() const
{
    if (v2_port_ && v2_port_->i_is_binded())
        return false;
    return std::none_of(v1_ports_.begin(), v1_ports_.end(), [](v1_port_t* p) { return p->i_is_binded(); });
}

void pu_proxy_t::i_answer_starts(int code)
{
    std::vector<start_cb> starts;
    starts.swap(start_callbacks_);
    for (const start_cb& cb : starts)
        cb.emit(code);
}

void pu_proxy_t::i_auth_err(uint64_t generation, int error, int pending, int type)
{
    if (generation != auth_generation_)
        return;
    auth_pending_ = pending;
    if (pending == 0)
        auth_timer_->cancel();
    const bool inform = i_should_inform();
    if (inform)
        status_slot(static_cast<unsigned int>(error), type);
    // The commands that waited for this connection get its error; while
    // another port is up, once the authentication has ended: a bound
    // version-1 port that could carry them would have taken them already, so
    // they would otherwise wait for ever.
    if (inform || pending == 0) {
        std::vector<retained<command_t*>> waiting;
        for (command_t* c : pending_commands_) {
            live_command_t* l = as_live(c);
            if (c->x_open() && !has_send_hook(c) && (!l || l->open_wanted.load()))
                waiting.emplace_back(c);
        }
        for (auto& c : waiting)
            i_answer(c.get(), static_cast<uint32_t>(error));
    }
    if (!start_callbacks_.empty()) {
        i_answer_starts(error);
        return;
    }
    if (closed_)
        return;
    i_walk_later();
}

void pu_proxy_t::i_walk_later()
{
    retained<pu_proxy_t*> keep(this);
    bas::callback<void()> again([keep] { keep->i_check_working_commands(); });
    again.set_strand(x_strand());
    reconnect_timer_.wait(timing_.reconnect_ms, again);
}

// Called for every port error. One cut may reach several ports: only the
// first error after a binding counts.
void pu_proxy_t::i_note_break()
{
    if (!link_unbroken_)
        return;
    link_unbroken_ = false;
    const uint32_t now = i_now();
    const uint32_t delay = static_cast<uint32_t>(std::max(timing_.reconnect_ms, 0));
    const bool quick = now - link_bound_ms_ < delay;
    // Made again after the break before it: at once, or after one delay
    // (with room for a late wait). A link asked for later starts a new run.
    const bool follows = quick_breaks_ > 0 && link_auth_ms_ - last_break_ms_ <= 2 * delay;
    quick_breaks_ = !quick ? 0 : follows ? quick_breaks_ + 1 : 1;
    last_break_ms_ = now;
}

// ---- port errors and the check ----

void pu_proxy_t::on_error(uint32_t error)
{
    uint32_t code = error + 0x105u;
    if (code != 0)
        code |= 0x40900000u;
    i_update_counts();
    i_note_break();
    status_slot(code, 0);
    if (pending_commands_.empty() || auth_pending_ != 0 || closed_)
        return;
    std::vector<retained<command_t*>> all(pending_commands_.begin(), pending_commands_.end());
    bool alarm = false;
    for (auto& c : all) {
        alarm = alarm || (c->header.command & 0xffff) == k_code_alarm_upload;
        i_answer(c.get(), code);
    }
    if (alarm)
        return;
    // A broken link is made again at once, also one that broke right after
    // it was made (a cut, one bad message). When the link made again breaks
    // quickly too (a device that drops every link it is given, or sends
    // what is refused at once), the next one waits the delay, as after a
    // failed authentication: one link per delay, not several a second.
    if (quick_breaks_ >= 2)
        i_walk_later();
    else
        post_call(&pu_proxy_t::i_check_working_commands);
}

// Starts the check loop when commands are pending and it is not running;
// the loop runs every check_ms while they are, and stops at the first check
// that finds the list empty.
void pu_proxy_t::i_arm_check()
{
    if (check_armed_ || closed_ || pending_commands_.empty() || !check_timer_ || !check_callback_)
        return;
    check_armed_ = true;
    check_timer_.wait(timing_.check_ms, check_callback_);
}

void pu_proxy_t::i_check_cmd_list()
{
    check_armed_ = false;
    if (closed_)
        return;
    ++checks_;
    std::vector<retained<command_t*>> all(pending_commands_.begin(), pending_commands_.end());
    const uint32_t now = bas::times_t::get_steady_millseconds();
    size_t timed_out = 0;
    for (auto& ref : all) {
        command_t* c = ref.get();
        if (!c->x_open()) {
            i_remove_pending(c);
            continue;
        }
        if (!has_send_hook(c))
            continue; // waiting for a connection is no time-out
        if (auto* r = dynamic_cast<remote_record_command_t*>(c);
            r && r->x_started() && r->state.load() == remote_record_command_t::k_starting)
            continue; // a running recording is quiet by nature; a stop is timed
        // The stamp is left as it is: a silent command is answered again at
        // every check until it closes or a message renews it.
        // Signed: a message on the port's thread may stamp the command
        // after `now` was read, and that is no silence.
        if (static_cast<int32_t>(now - c->x_last_active()) < timing_.command_timeout_ms)
            continue;
        ++timed_out;
        i_answer(c, k_err_command_timeout);
    }
    if (timed_out)
        std::printf("---i_check_cmd_list : %d---\n", static_cast<int>(pending_commands_.size()));
    i_update_counts();
    i_arm_check();
}

// ---- close ----

void pu_proxy_t::i_while_close()
{
    if (closed_)
        return;
    closed_ = true;
    check_timer_.cancel();
    reconnect_timer_.cancel();
    if (auth_timer_)
        auth_timer_->cancel();
    check_callback_.reset();
    ++auth_generation_; // a result still on its way is dropped
    auth_pending_ = 0;
    i_answer_starts(k_err_not_open);
    // Waiting callers are answered; the streams tell their subscribers.
    std::vector<retained<command_t*>> all(pending_commands_.begin(), pending_commands_.end());
    for (auto& c : all)
        if (c->x_open())
            i_answer(c.get(), k_err_not_open);
    for (v1_port_t* p : v1_ports_)
        p->i_shutdown();
    if (v2_port_)
        v2_port_->i_shutdown();
    for (auto* c : video_commands_)
        c->release();
    for (auto* c : audio_commands_)
        c->release();
    for (auto* c : pending_commands_)
        c->release();
    video_commands_.clear();
    audio_commands_.clear();
    pending_commands_.clear();
    check_armed_ = false;
    i_update_counts();
}

// ---- commands ----

void pu_proxy_t::get_device_info(bas::callback<void(PROTO_DEV_INFO_RESP_, int)> callback)
{
    auto* c = mem_create_object<get_device_info_command_t>(std::move(callback));
    if (!c)
        return;
    post_call(&pu_proxy_t::i_add_command, retained<command_t*>(c));
    c->release();
}

talk_command_t* pu_proxy_t::open_talk(const PROTO_TALK_REQ_& request, bas::callback<void(int)> callback)
{
    auto* c = mem_create_object<talk_command_t>(request, std::move(callback));
    if (c)
        post_call(&pu_proxy_t::i_add_command, retained<command_t*>(c));
    return c;
}

remote_record_command_t* pu_proxy_t::remote_record(unsigned int channel, bas::callback<void(unsigned int)> callback)
{
    auto* c = mem_create_object<remote_record_command_t>(channel, std::move(callback));
    if (c)
        post_call(&pu_proxy_t::i_add_command, retained<command_t*>(c));
    return c;
}

real_time_video_command_t* pu_proxy_t::open_real_time_video(
    const PROTO_OPEN_RTV_REQ_& request, bas::callback<void(PROTO_OPEN_RTV_RESP_, int)> open_callback,
    bas::callback<void(PROTO_FRAME_DATA_*, int)> frame_callback)
{
    auto* sub = mem_create_object<real_time_video_command_t>(request, std::move(open_callback),
                                                             std::move(frame_callback));
    if (!sub)
        return nullptr;
    sub->retain(); // the caller's; the creation reference is the link's
    sub->home = x_strand();
    post_call(&pu_proxy_t::i_link_live<real_time_video_command_t, PROTO_OPEN_RTV_REQ_>,
              retained<real_time_video_command_t*>(sub), request);
    return sub;
}

real_time_audio_command_t* pu_proxy_t::open_real_time_audio(
    const PROTO_OPEN_RTA_REQ_& request, bas::callback<void(PROTO_OPEN_RTA_RESP_, int)> open_callback,
    bas::callback<void(PROTO_FRAME_DATA_*, int)> frame_callback)
{
    auto* sub = mem_create_object<real_time_audio_command_t>(request, std::move(open_callback),
                                                             std::move(frame_callback));
    if (!sub)
        return nullptr;
    sub->retain();
    sub->home = x_strand();
    post_call(&pu_proxy_t::i_link_live<real_time_audio_command_t, PROTO_OPEN_RTA_REQ_>,
              retained<real_time_audio_command_t*>(sub), request);
    return sub;
}

// ---- live streams ----

namespace {

real_time_video_command_t* find_stream(std::vector<real_time_video_command_t*>& list,
                                       const PROTO_OPEN_RTV_REQ_& r)
{
    for (auto* s : list)
        if (s->same_stream(r))
            return s;
    return nullptr;
}

real_time_audio_command_t* find_stream(std::vector<real_time_audio_command_t*>& list,
                                       const PROTO_OPEN_RTA_REQ_& r)
{
    for (auto* s : list)
        if (s->channel == r.channel)
            return s;
    return nullptr;
}

std::vector<real_time_video_command_t*>& stream_list(std::vector<real_time_video_command_t*>& v,
                                                     std::vector<real_time_audio_command_t*>&,
                                                     const PROTO_OPEN_RTV_REQ_&)
{
    return v;
}

std::vector<real_time_audio_command_t*>& stream_list(std::vector<real_time_video_command_t*>&,
                                                     std::vector<real_time_audio_command_t*>& a,
                                                     const PROTO_OPEN_RTA_REQ_&)
{
    return a;
}

// The request a device stream was made for.
PROTO_OPEN_RTV_REQ_ request_of(const real_time_video_command_t& s)
{
    return PROTO_OPEN_RTV_REQ_{s.channel, s.stream_type, s.video_type};
}

PROTO_OPEN_RTA_REQ_ request_of(const real_time_audio_command_t& s)
{
    return PROTO_OPEN_RTA_REQ_{s.channel};
}

template <class S>
S* make_stream(const S& like)
{
    return mem_create_object<S>(request_of(like), decltype(S::open_callback)(),
                                bas::callback<void(PROTO_FRAME_DATA_*, int)>());
}

} // namespace

template <class S, class Req>
void pu_proxy_t::i_link_live(retained<S*> subscriber, Req request)
{
    S* sub = subscriber.get();
    if (closed_) {
        sub->link_state = live_command_t::k_link_failed;
        if (sub->open_wanted.load() && !sub->answered)
            sub->i_answer_open(nullptr, k_err_not_open);
        sub->release(); // the link's reference
        return;
    }
    retained<pu_proxy_t*> keep(this);
    command_t::message_cb request_hook([keep, sub](header_t h, retained<buffer*> b) {
        keep->do_live_request(sub, h, std::move(b));
    });
    request_hook.set_strand(x_strand());
    command_t::close_cb_t close_hook([keep](command_t* c) { keep->do_live_close(c); });
    close_hook.set_strand(x_strand());
    // A subscriber closed before its link found no hook to tell the session:
    // it is never linked, and the link's reference goes now.
    if (!sub->i_attach(std::move(request_hook), std::move(close_hook))) {
        sub->link_state = live_command_t::k_link_failed;
        sub->release();
        return;
    }
    auto& list = stream_list(video_commands_, audio_commands_, request);
    S* stream = find_stream(list, request);
    if (!stream) {
        stream = mem_create_object<S>(request, decltype(S::open_callback)(),
                                      bas::callback<void(PROTO_FRAME_DATA_*, int)>());
        if (!stream) {
            // Its hooks call nothing, also a close already posted: the link's
            // reference goes here, once.
            sub->request_cb.reset();
            sub->close_cb.reset();
            sub->link_state = live_command_t::k_link_failed;
            sub->release();
            return;
        }
        stream->open_wanted = false;
        list.push_back(stream); // the creation reference
        i_requeue(stream);
    } else if (!stream->x_open()) {
        // Closed after a refusal: a fresh use asks the device again.
        stream = static_cast<S*>(i_renew(stream));
    } else if (stream->open_error != 0) {
        // Failed while still on its port: asked again for this link.
        i_requeue(stream);
    }
    i_transfer_from(sub, stream);
    sub->link_state = live_command_t::k_linked;
    if (sub->open_wanted.load()) // asked before the link, or audio
        do_live_request(sub, header_t{sub->codes.open, 0, 0, 0}, {});
}

void pu_proxy_t::i_requeue(live_command_t* stream)
{
    bool was_open = stream->x_open();
    __atomic_store_n(&stream->open, true, __ATOMIC_RELEASE);
    if (!was_open) { // the old port's paths are gone
        stream->request_cb = command_t::message_cb();
        stream->close_cb = command_t::close_cb_t();
    }
    stream->open_error = 0;
    stream->open_reply.reset();
    stream->state = live_command_t::k_opening;
    stream->open_wanted = false;
    retained<pu_proxy_t*> keep(this);
    stream->response_cb = command_t::message_cb([keep, stream](header_t h, retained<buffer*> b) {
        keep->on_live_response(stream, h, std::move(b));
    });
    if (!i_in_pending(stream)) {
        stream->retain();
        pending_commands_.push_back(stream);
        i_arm_check();
    }
}

live_command_t* pu_proxy_t::i_renew(live_command_t* stream)
{
    if (auto* v = dynamic_cast<real_time_video_command_t*>(stream))
        return i_renew_in(video_commands_, v);
    if (auto* a = dynamic_cast<real_time_audio_command_t*>(stream))
        return i_renew_in(audio_commands_, a);
    i_requeue(stream);
    return stream;
}

template <class S>
S* pu_proxy_t::i_renew_in(std::vector<S*>& list, S* old)
{
    auto it = std::find(list.begin(), list.end(), old);
    S* fresh = it == list.end() ? nullptr : make_stream(*old);
    if (!fresh) {
        i_requeue(old);
        return old;
    }
    fresh->open_wanted = false;
    *it = fresh; // the list's reference: the creation one
    fresh->subscribers = std::move(old->subscribers);
    old->subscribers.clear();
    for (live_command_t* s : fresh->subscribers) {
        fresh->retain();
        s->device = fresh;
        old->release();
    }
    old->release(); // the list's
    i_requeue(fresh);
    return fresh;
}

void pu_proxy_t::i_close_stream(live_command_t* stream)
{
    retained<command_t*> keep(stream);
    stream->close_cb.release(); // the port hears of it here, not later
    stream->close();
    if (v2_port_)
        v2_port_->do_close_request(keep);
    for (v1_port_t* p : v1_ports_)
        p->do_close_request(keep);
    i_remove_pending(stream);
}

void pu_proxy_t::i_drop_stream(live_command_t* stream)
{
    i_close_stream(stream);
    auto drop_from = [stream](auto& list) {
        auto it = std::find(list.begin(), list.end(), stream);
        if (it == list.end())
            return;
        list.erase(it);
        stream->release(); // the list's
    };
    drop_from(video_commands_);
    drop_from(audio_commands_);
}

void pu_proxy_t::i_want_open(live_command_t* stream)
{
    if (!stream->x_open())
        stream = i_renew(stream);
    stream->open_wanted = true;
    stream->state = live_command_t::k_opening;
    stream->open_error = 0;
    if (has_send_hook(stream))
        stream->send_request(stream->header, stream->open_body.get());
    else
        i_check_working_commands();
}

void pu_proxy_t::i_check_status(live_command_t* stream)
{
    bool wanted = std::any_of(stream->subscribers.begin(), stream->subscribers.end(),
                              [](live_command_t* s) { return s->x_open() && s->open_wanted.load(); });
    if (wanted && !stream->open_wanted.load()) {
        i_want_open(stream);
    } else if (!wanted && stream->open_wanted.load()) {
        stream->open_wanted = false;
        stream->open_reply.reset();
        stream->state = live_command_t::k_closing;
        if (has_send_hook(stream))
            stream->send_request(header_t{stream->codes.close, 0, 0, stream->header.serial_id}, nullptr);
    }
}

void pu_proxy_t::i_response_open(live_command_t* stream, live_command_t* sub)
{
    if (sub->answered)
        return;
    if (stream->open_error != 0)
        sub->i_answer_open(nullptr, stream->open_error);
    else if (stream->open_reply)
        sub->i_answer_open(stream->open_reply.get(), 0);
}

void pu_proxy_t::i_transfer_from(live_command_t* sub, live_command_t* stream)
{
    if (live_command_t* old = sub->device) {
        auto& subs = old->subscribers;
        auto it = std::find(subs.begin(), subs.end(), sub);
        if (it != subs.end())
            subs.erase(it);
        sub->device = nullptr;
        if (subs.empty()) {
            // The last subscriber went, stopped or not: the device stops too.
            if (old->open_wanted.load() && has_send_hook(old))
                old->send_request(header_t{old->codes.close, 0, 0, old->header.serial_id}, nullptr);
            old->open_wanted = false;
            old->open_reply.reset();
            i_drop_stream(old);
        } else {
            i_check_status(old);
        }
        old->release();
    }
    if (stream) {
        stream->retain();
        sub->device = stream;
        stream->subscribers.push_back(sub);
    }
}

void pu_proxy_t::do_live_request(live_command_t* sub, header_t h, retained<buffer*> body)
{
    live_command_t* stream = sub->device;
    if (!stream)
        return;
    const uint32_t code = h.command & 0xffff;
    if (code == sub->codes.open) {
        // A video open waits for its own answer: a subscriber started again
        // (after a stop, or while open) is answered anew, never left waiting.
        // Audio answers its creation's callback once.
        if (sub->answer_each_open)
            sub->answered = false;
        if (closed_) { // nothing will carry the stream any more
            if (!sub->answered)
                sub->i_answer_open(nullptr, k_err_not_open);
            return;
        }
        i_check_status(stream); // may put a fresh stream in its place
        i_response_open(sub->device, sub);
    } else if (code == sub->codes.close) {
        bas::callback<void(unsigned int)> stop = std::move(sub->stop_callback);
        stop.emit(0);
        i_check_status(stream);
    } else if (code == 0x104) {
        bool carried = has_send_hook(stream);
        if (carried)
            stream->send_request(header_t{0x104, body ? static_cast<uint32_t>(body->length()) : 0u, 0,
                                          stream->header.serial_id},
                                 body.get());
        sub->state = live_command_t::k_open;
        bas::callback<void(unsigned int)> answer = std::move(sub->iframe_callback);
        answer.emit(carried ? 0u : static_cast<unsigned int>(k_err_not_open));
    }
}

void pu_proxy_t::do_live_close(command_t* c)
{
    auto* sub = static_cast<live_command_t*>(c);
    i_transfer_from(sub, nullptr);
    sub->close_cb.reset();
    sub->release(); // the link's reference
}

void pu_proxy_t::on_live_response(live_command_t* stream, header_t h, retained<buffer*> body)
{
    const uint32_t code = h.command & 0xffff;
    if (h.param <= k_session_error_floor && code == stream->codes.frame) {
        i_transfer_data(stream, h, body.get());
        return;
    }
    // An error or an open's answer may take the stream off its port at
    // once, and with it the port's reference: held for the call.
    retained<command_t*> hold(stream);
    if (h.param > k_session_error_floor)
        i_transfer_error(stream, h.param);
    else if (code == stream->codes.open)
        i_parse_open_response(stream, h, std::move(body));
}

void pu_proxy_t::i_parse_open_response(live_command_t* stream, header_t h, retained<buffer*> body)
{
    stream->open_reply.reset();
    if (h.param == 0 && body && body->length() > 0 && live_command_t::readable_open_reply(body.get())) {
        stream->open_reply = std::move(body);
        stream->state = live_command_t::k_open;
        stream->open_error = 0;
    } else {
        // Refused, or accepted without a format that can be read: every
        // waiter is answered.
        stream->open_error = h.param ? h.param : static_cast<uint32_t>(k_err_bad_reply);
        stream->open_wanted = false;
    }
    // The waiters are taken before any is answered: an answer runs the
    // caller's callback here, and an open the caller makes from it is a new
    // request for the strand, not a waiter of this reply.
    std::vector<live_command_t*> waiting;
    for (live_command_t* s : stream->subscribers)
        if (s->x_open() && s->open_wanted.load())
            waiting.push_back(s);
    for (live_command_t* s : waiting)
        i_response_open(stream, s);
    if (stream->open_error != 0)
        i_close_stream(stream); // off its port; the next open asks the device again
}

void pu_proxy_t::i_transfer_data(live_command_t* stream, header_t h, buffer* body)
{
    PROTO_FRAME_DATA_ frame{};
    uint8_t* copy = stream->package_frame(h, body, frame);
    if (frame.length != 0) {
        for (size_t i = 0; i < stream->subscribers.size(); ++i) {
            live_command_t* s = stream->subscribers[i];
            if (s->x_open() && s->open_wanted.load())
                s->i_deliver(&frame, 0);
        }
    }
    mem_free(copy);
}

void pu_proxy_t::i_transfer_error(live_command_t* stream, uint32_t code)
{
    if (stream->state.load() == live_command_t::k_opening) {
        stream->open_wanted = false;
        stream->open_error = code;
        stream->open_reply.reset();
    }
    // Every live subscriber hears it, whatever the ones before it.
    std::vector<live_command_t*> subs = stream->subscribers;
    for (live_command_t* s : subs) {
        if (!s->x_open())
            continue;
        switch (s->state.load()) {
        case live_command_t::k_closing: {
            bas::callback<void(unsigned int)> stop = std::move(s->stop_callback);
            stop.emit(code);
            break;
        }
        case live_command_t::k_open:
            if (s->open_wanted.load())
                s->i_deliver(nullptr, static_cast<int>(code));
            break;
        case live_command_t::k_opening:
            if (s->open_wanted.load())
                i_response_open(stream, s);
            break;
        default:
            break;
        }
    }
    int st = stream->state.load();
    if ((st == live_command_t::k_opening || st == live_command_t::k_closing) && stream->subscribers.empty())
        i_drop_stream(stream);
}
