/*
 * Drives one login over several connection paths. The connect manager delivers path records; one
 * is current and the rest wait in a queue. A record that needs authentication goes through
 * sending, header and body reception, while one already answered by a relay goes straight to
 * evaluation. Success and failure both end in check_next_sock_info, which deletes the record and
 * starts the next, and the policy decides which results reach the caller. The steps call one
 * another with the lock held, so it has to be recursive.
 */
#include "device/authenticate_t.h"

#include "device/connect_errors.h"
#include "device/connect_manager_t.h"
#include "device/default_connect_policy_t.h"
#include "device/relay_first_connect_policy_t.h"

#include <cstdio>
#include <cstring>

using authenticate::zq_sock_info_t;

authenticate_t::authenticate_t()
{
    timer_.x_new_instance();
}

authenticate_t::~authenticate_t()
{
    if (timer_) {
        // Cancelled before the members that an expiry would look at are taken down.
        timer_->cancel();
        timer_.release();
    }
    mem_delete_object(policy_);
    connect_manager_release(manager_, mode_);
    // Records never examined: their sockets are closed, not left open.
    for (zq_sock_info_t* r : queue_) {
        if (r->socket)
            r->socket.close_socket();
        mem_delete_object(r);
    }
    if (current_) {
        if (current_->socket)
            current_->socket.close_socket();
        mem_delete_object(current_);
    }
}

void authenticate_t::authenticate(const auth_info_t& auth, const connect_info_t& info, result_cb cb)
{
    get_strand(); // made before any path can report
    // Kept for the destructor too, which passes the same mode when it releases the manager.
    mode_ = info.mode;
    auth_ = auth;
    // Only the parallel manager reports socket records; the single-path
    // manager (mode 0) reports in another form and other modes have none.
    if (mode_ != 1) {
        i_fail_at_once(cb);
        return;
    }
    manager_ = connect_manager_create(mode_);
    if (!manager_) {
        i_fail_at_once(cb);
        return;
    }
    manager_->set_timing(timing_);
    manager_->set_connect_info(info);
    // The manager is asked outside the lock: it reports records to
    // i_on_connect while holding its own lock, which then takes this one.
    const int planned = manager_->get_should_ret();
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        should_ret_ = planned;
        pending_ = 1;
    }
    if (should_ret_ == 0) {
        i_fail_at_once(cb);
        return;
    }
    if (info.policy == 3)
        policy_ = mem_create_object<relay_first_connect_policy_t>();
    else
        policy_ = mem_create_object<default_connect_policy_t>();
    if (!policy_) {
        i_fail_at_once(cb);
        return;
    }
    // The policy gets its count before i_do_auth starts the manager, because records can arrive
    // from then on.
    policy_->set_should_ret(should_ret_);
    i_do_auth(cb);
}

void authenticate_t::i_fail_at_once(const result_cb& cb)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        pending_ = 0;
    }
    // Called after the lock is released, so the caller's code does not run under it on this path.
    cb(k_err_connect_failed, retained<socket_r>(), 0, 0, 0);
}

void authenticate_t::i_do_auth(const result_cb& cb)
{
    // The callback holds a reference to this object, which keeps it alive until the manager drops
    // the callback.
    retained<authenticate_t*> self(this);
    bas::callback<void(zq_sock_info_t*)> on_record(
        [self, cb](zq_sock_info_t* record) { self->i_on_connect(record, cb); });
    // Passes the member copy of the login record, which outlives this call, rather than the
    // caller's own.
    manager_->connect(on_record, &auth_, true, true, true);
}

void authenticate_t::i_on_connect(zq_sock_info_t* record, const result_cb& cb)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Counts arrivals, not examined records, so the policy learns of a record even while it is
    // still queued.
    ++received_;
    if (policy_)
        policy_->set_ret_count(received_);
    record->set_sock_info(record, cb);
    if (record->socket)
        record->socket.set_strand(get_strand());
    // One exchange at a time lets all records share the timer and the request, header and reply
    // buffers. If A, B and C arrive together, A runs and B and C wait in that order.
    if (current_) {
        queue_.push_back(record);
        return;
    }
    current_ = record;
    i_on_connect_ex();
}

void authenticate_t::i_on_connect_ex()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    replied_ = false;
    if (!current_)
        return;
    if (current_->error != 0) {
        // A refusal keeps its meaning; every other path failure is one code.
        i_fail(current_->error == k_err_auth_refused ? k_err_auth_refused : k_err_connect_failed);
        return;
    }
    // The step callbacks capture this reference, so the socket object outlives the deletion of
    // current_.
    retained<socket_r> socket(current_->socket);
    if (!socket) {
        i_fail(k_err_connect_failed);
        return;
    }
    if (current_->need_auth) {
        if (!timer_) {
            i_fail(k_err_connect_failed);
            return;
        }
        timer_->cancel();
        retained<authenticate_t*> self(this);
        bas::callback<void()> expiry([self, socket] { self->i_do_timeout(socket); });
        expiry.set_strand(get_strand());
        // One limit covers the whole exchange: it starts before the send and is not renewed for
        // the header or the body.
        timer_->wait(timing_.reply_ms, expiry);
        i_do_send(socket, current_->type);
        return;
    }
    // Answered by the relay: its text is the reply.
    std::string text = current_->reply;
    // The text is a local copy because i_evaluate deletes current_, the record it came from,
    // before returning.
    i_evaluate(socket, current_->type, text.c_str());
}

void authenticate_t::i_do_send(retained<socket_r> socket, int type)
{
    if (!auth_request_frame(auth_, request_)) {
        socket->close_socket();
        i_fail(k_err_connect_failed);
        return;
    }
    retained<authenticate_t*> self(this);
    // The request is a member, so its bytes remain in place after this function returns and until
    // the send completes.
    socket->send(request_.data(), static_cast<uint32_t>(request_.size()),
                 socket_r::transfer_cb([self, socket, type](uint32_t e, uint32_t n) {
                     self->i_on_send(e, n, socket, type);
                 }));
}

void authenticate_t::i_on_send(uint32_t error, uint32_t, retained<socket_r> socket, int type)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (error != 0) {
        i_fail(k_err_connect_failed);
        return;
    }
    i_do_recv_header(socket, type);
}

void authenticate_t::i_do_recv_header(retained<socket_r> socket, int type)
{
    std::memset(&header_, 0, sizeof(header_));
    retained<authenticate_t*> self(this);
    socket->recv(&header_, sizeof(header_), socket_r::transfer_cb([self, socket, type](uint32_t e, uint32_t n) {
                     self->i_on_recv_header(e, n, socket, type);
                 }));
}

// The byte count is ignored here and in the other completions, so they rely on a transfer without
// error being a complete one.
void authenticate_t::i_on_recv_header(uint32_t error, uint32_t, retained<socket_r> socket, int type)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (error != 0) {
        i_fail(k_err_connect_failed);
        return;
    }
    // Must come before the fields are tested: on a little-endian host an announced length of 147
    // would otherwise read as 0x93000000 and fail the size limit.
    header_.transfer();
    if (header_.param != 0) {
        socket->close_socket();
        i_fail(k_err_auth_refused);
        return;
    }
    // A header without a body still means acceptance, so a built-in text is evaluated in its
    // place.
    if (header_.length == 0) {
        i_evaluate(socket, type, authenticate::k_auth_builtin_reply);
        return;
    }
    // Checked before the length sizes the buffer; exactly 65536 is still accepted.
    if (header_.length > authenticate::k_auth_reply_max) {
        socket->close_socket();
        i_fail(k_err_connect_failed);
        return;
    }
    i_do_recv_body(socket, type, header_.length);
}

void authenticate_t::i_do_recv_body(retained<socket_r> socket, int type, uint32_t length)
{
    // The extra zero byte ends the text, which is later read as a C string: 147 bytes received
    // need 148.
    reply_.assign(length + 1, 0);
    retained<authenticate_t*> self(this);
    socket->recv(reply_.data(), length, socket_r::transfer_cb([self, socket, type](uint32_t e, uint32_t n) {
                     self->i_on_recv_body(e, n, socket, type);
                 }));
}

void authenticate_t::i_on_recv_body(uint32_t error, uint32_t, retained<socket_r> socket, int type)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (error != 0) {
        i_fail(k_err_connect_failed);
        return;
    }
    i_evaluate(socket, type, reply_.data());
}

void authenticate_t::i_evaluate(retained<socket_r> socket, int type, const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!text || !text[0]) {
        socket->close_socket();
        i_fail(k_err_connect_failed);
        return;
    }
    if (timer_)
        timer_->cancel();
    // The result is recorded first, so the policy already knows of it when asked whether to report
    // it.
    i_set_status(type, true);
    // A reply without "Ver" (or not XML) speaks version 1 and, like every
    // answered result, hands over to the next record.
    int version = auth_reply_version(text);
    // The policy can change pending_ through the pointer it is given, so it is asked before
    // pending_ is passed on. A socket it turns down is closed, as the caller will not receive it.
    if (i_should_callback(0, type))
        current_->callback(0, socket, version, pending_, type);
    else
        socket->close_socket();
    replied_ = true;
    check_next_sock_info();
}

void authenticate_t::i_do_timeout(retained<socket_r> socket)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::printf("Authenticate Timout!\n");
    std::fflush(stdout);
    // An expiry may already be under way when the timer is cancelled. By then replied_ may have
    // been reset for the next record, so the socket is compared as well; otherwise a late expiry
    // could close the wrong one.
    if (!replied_ && socket && i_is_current(socket))
        socket->close_socket(); // the pending step fails with 0x40900105
}

bool authenticate_t::i_is_current(const retained<socket_r>& socket) const
{
    return current_ && current_->socket == socket.get();
}

void authenticate_t::i_fail(int code)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (timer_)
        timer_->cancel();
    // Read now, because check_next_sock_info deletes the record.
    int type = current_ ? current_->type : 0;
    i_set_status(type, false);
    // The policy is asked first, so it hears of the failure even when there is no current record
    // to report through.
    if (i_should_callback(code, type) && current_)
        current_->callback(code, retained<socket_r>(), 0, pending_, type);
    check_next_sock_info();
}

// A next record that fails at once comes back here through i_on_connect_ex and i_fail, so a run of
// failed records is worked off in nested calls until one starts an exchange or the queue is empty.
void authenticate_t::check_next_sock_info()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    mem_delete_object(current_);
    current_ = nullptr;
    if (queue_.empty())
        return;
    current_ = queue_.front();
    queue_.pop_front();
    i_on_connect_ex();
}

void authenticate_t::i_set_status(int type, bool ok)
{
    if (policy_)
        policy_->set_status(type, ok);
}

// Without a policy nothing is reported.
bool authenticate_t::i_should_callback(int error, int type)
{
    return policy_ ? policy_->should_callback(error, type, &pending_) : false;
}
