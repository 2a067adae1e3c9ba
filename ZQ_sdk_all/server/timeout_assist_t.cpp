/*
 * One timer guards one step: expiry closes the socket and calls the callback, while a generation
 * number raised by every start and cancel discards late expiries.
 */
#include "server/timeout_assist_t.h"

#include "bas/callback.h"

timeout_assist_t::timeout_assist_t()
{
    timer_.x_new_instance();
}

timeout_assist_t::~timeout_assist_t()
{
    if (timer_) {
        timer_->cancel();
        timer_.release();
    }
    if (callback_)
        callback_m_release(callback_);
}

void timeout_assist_t::time_start(int ms, callback_m* cb, socket_r socket)
{
    // Retained before the old one is released, as both may be the same callback.
    if (cb)
        callback_m_retain(cb);
    if (callback_)
        callback_m_release(callback_);
    callback_ = cb;
    timed_out_ = false;
    uint64_t generation = ++generation_;
    if (!timer_)
        return;
    retained<timeout_assist_t*> self(this);
    retained<socket_r> keep(socket);
    bas::callback<void()> expiry([self, keep, generation] { self->on_timeout(keep, generation); });
    expiry.set_strand(get_strand());
    timer_->wait(ms, expiry);
}

void timeout_assist_t::time_cancel()
{
    ++generation_;
    if (timer_)
        timer_->cancel();
}

void timeout_assist_t::on_timeout(retained<socket_r> socket, uint64_t generation)
{
    if (generation != generation_)
        return;
    // Set before the close, so the owner's completion finds it true.
    timed_out_ = true;
    if (socket)
        socket->close_socket();
    if (callback_)
        bas::callback<void()>(callback_).call();
}
