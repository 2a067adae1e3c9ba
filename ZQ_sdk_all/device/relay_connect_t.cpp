/*
 * Runs a relay attempt as a chain of callbacks: a relay_connect_manager opens the socket, the
 * authentication frame goes out, and a header with an optional body comes back for i_evaluate to
 * judge. The send and receive handlers keep references to this object and to the socket, so
 * neither goes away while a step is pending. The frame, header and reply buffers are members, so
 * exchanges run one after another, and a redirect starts only once the previous socket is closed.
 * A failed exchange ends in i_fail, which turns to the queued redirect targets before it reports.
 */
#include "device/relay_connect_t.h"

#include "device/connect_errors.h"
#include "device/relay_connect_manager.h"

#include <cerrno>
#include <cstring>

relay_connect_t::relay_connect_t()
{
    reply_timer_.x_new_instance();
}

relay_connect_t::~relay_connect_t()
{
    i_clear_redirect_list();
    if (reply_timer_) {
        reply_timer_->cancel();
        reply_timer_.release();
    }
}

void relay_connect_t::connect(const char* host, unsigned short port, callback_m* callback, auth_info_t* auth, int)
{
    if (auth)
        auth_ = *auth;
    if (!host)
        return;
    report_cb cb(callback);
    relay_connect_manager* m = mem_create_object<relay_connect_manager>();
    if (!m) {
        i_fail(ENOMEM, retained<socket_r>(), cb);
        return;
    }
    retained<relay_connect_t*> self(this);
    m->connect(host, port, bas::callback<void(int, socket_r)>([self, cb](int error, socket_r s) {
                   self->i_on_connect(error, s, cb);
               }),
               connect_ms_);
    m->release();
}

void relay_connect_t::i_on_connect(int error, socket_r s, const report_cb& cb)
{
    retained<socket_r> socket(s);
    // Success without a socket is a failure too; having no error code of its own, it gets
    // k_err_connect_failed.
    if (error != 0 || !socket) {
        i_fail(error ? error : k_err_connect_failed, retained<socket_r>(), cb);
        return;
    }
    if (!auth_request_frame(auth_, request_)) {
        socket->close_socket();
        i_fail(k_err_connect_failed, retained<socket_r>(), cb);
        return;
    }
    // The reply has a time limit of its own: a relay that takes the
    // connection and never answers fails the attempt.
    timed_out_ = false;
    if (reply_timer_) {
        retained<relay_connect_t*> self(this);
        bas::callback<void()> expiry([self, socket] { self->i_on_timeout(socket); });
        expiry.set_strand(socket->get_strand());
        // Armed once for the whole exchange: send, header and body share this one limit, and no
        // step starts it again.
        reply_timer_->wait(reply_ms_, expiry);
    }
    retained<relay_connect_t*> self(this);
    socket->send(request_.data(), static_cast<uint32_t>(request_.size()),
                 socket_r::transfer_cb([self, socket, cb](uint32_t e, uint32_t n) { self->i_on_send(e, n, socket, cb); }));
}

void relay_connect_t::i_on_timeout(retained<socket_r> socket)
{
    timed_out_ = true;
    socket->close_socket(); // the pending step fails
}

void relay_connect_t::i_on_send(uint32_t error, uint32_t, retained<socket_r> socket, const report_cb& cb)
{
    if (error != 0) {
        // The socket goes along so that i_fail closes it; callers that have already closed it pass
        // an empty one.
        i_fail(static_cast<int>(error), socket, cb);
        return;
    }
    std::memset(&header_, 0, sizeof(header_));
    retained<relay_connect_t*> self(this);
    socket->recv(&header_, sizeof(header_), socket_r::transfer_cb([self, socket, cb](uint32_t e, uint32_t n) {
                     self->i_on_recv_header(e, n, socket, cb);
                 }));
}

void relay_connect_t::i_on_recv_header(uint32_t error, uint32_t, retained<socket_r> socket, const report_cb& cb)
{
    if (error != 0) {
        i_fail(static_cast<int>(error), socket, cb);
        return;
    }
    header_.transfer();
    if (header_.param != 0) {
        socket->close_socket();
        i_fail(k_err_auth_refused, retained<socket_r>(), cb);
        return;
    }
    // With no body to wait for, the built-in text stands in for the reply and takes the same path
    // through i_evaluate.
    if (header_.length == 0) {
        i_evaluate(socket, authenticate::k_relay_builtin_reply, cb);
        return;
    }
    if (header_.length > authenticate::k_auth_reply_max) {
        socket->close_socket();
        i_fail(k_err_connect_failed, retained<socket_r>(), cb);
        return;
    }
    // The extra zero byte ends the text: a length of 100 gives 101 bytes, of which recv fills the
    // first 100.
    reply_.assign(header_.length + 1, 0);
    retained<relay_connect_t*> self(this);
    socket->recv(reply_.data(), header_.length, socket_r::transfer_cb([self, socket, cb](uint32_t e, uint32_t n) {
                     self->i_on_recv_body(e, n, socket, cb);
                 }));
}

void relay_connect_t::i_on_recv_body(uint32_t error, uint32_t, retained<socket_r> socket, const report_cb& cb)
{
    if (error != 0) {
        i_fail(static_cast<int>(error), socket, cb);
        return;
    }
    i_evaluate(socket, reply_.data(), cb);
}

void relay_connect_t::i_evaluate(retained<socket_r> socket, const char* text, const report_cb& cb)
{
    if (reply_timer_)
        reply_timer_->cancel();
    if (!text[0]) {
        socket->close_socket();
        i_fail(k_err_connect_failed, retained<socket_r>(), cb);
        return;
    }
    auth_redirect_target_t targets[2];
    int n = auth_reply_redirects(text, targets);
    if (n == 0) {
        // Called here, not posted: the text lives only during the call.
        cb.call(0, socket.get(), 3, 0, text);
        // One accepted socket ends the attempt, so targets left over from earlier redirects are
        // dropped untried.
        i_clear_redirect_list();
        return;
    }
    socket->close_socket(); // the answering relay's connection is not used further
    // This counts redirecting replies, not targets: a reply that names two relays adds one. The
    // eighth such reply is still followed, the ninth ends the attempt.
    if (++redirects_ > k_max_redirects) {
        // A relay that keeps redirecting (to itself, or round a ring) ends here.
        i_clear_redirect_list();
        cb.call(k_err_connect_failed, socket_r(), 3, 0, nullptr);
        return;
    }
    // New targets queue behind those still waiting. If A and B are queued and A redirects to C, B
    // is tried before C.
    for (int i = 0; i < n; ++i) {
        auto* r = mem_create_object<redirect_info_t>();
        if (!r)
            continue;
        r->addr = targets[i].addr;
        r->port = targets[i].port;
        r->callback = cb;
        redirects_list_.push_back(r);
    }
    if (!i_check_next_redirect())
        cb.call(k_err_connect_failed, socket_r(), 3, 0, nullptr);
}

bool relay_connect_t::i_check_next_redirect()
{
    if (redirects_list_.empty())
        return false;
    redirect_info_t* r = redirects_list_.front();
    // Taken off the queue before connect, because a failure inside connect can come back here
    // through i_fail and must find the next target, not this one.
    redirects_list_.pop_front();
    connect(r->addr.c_str(), r->port, r->callback, nullptr, 0);
    mem_delete_object(r);
    return true;
}

void relay_connect_t::i_clear_redirect_list()
{
    for (redirect_info_t* r : redirects_list_)
        mem_delete_object(r);
    redirects_list_.clear();
}

// While a target is left the code is dropped and the next attempt takes over the duty to report,
// so the caller sees only the last failure.
void relay_connect_t::i_fail(int code, retained<socket_r> socket, const report_cb& cb)
{
    if (reply_timer_)
        reply_timer_->cancel();
    if (socket)
        socket->close_socket();
    // After a time-out the pending step fails with whatever code the close produced, which says
    // little to the caller. A refusal keeps its code, since the relay did answer.
    if (timed_out_ && code != k_err_auth_refused)
        code = k_err_connect_failed; // the exchange ran out of time
    // Cleared before the next target is tried, or its failure would be taken for a time-out.
    timed_out_ = false;
    if (i_check_next_redirect())
        return;
    cb.call(code, socket_r(), 3, 0, nullptr);
}
