/*
 * Makes one timed connection try and, if it runs out of time, may follow it with a second one.
 * connect numbers the try, arms the timer and starts the connector or the NAT object. Whichever of
 * i_on_connect and i_on_timeout first sets done_ under lock_ decides the try, and a result whose
 * number is no longer try_ is dropped. nat_stage_ tells a time-out whether to go on or to give up.
 */
#include "device/connect_device_t.h"

#include "device/connect_errors.h"

#include <cerrno>

connect_device_t::connect_device_t()
{
    if (connector_.x_new_instance())
        connector_->open(connector_->get_strand());
    nat_.x_new_instance(); // stays empty: no module registers "uid.impl.nat"
    timer_.x_new_instance();
}

connect_device_t::~connect_device_t()
{
    if (timer_) {
        timer_->cancel();
        timer_.release();
    }
    if (connector_) {
        connector_->close();
        connector_.release();
    }
    nat_.release();
}

void connect_device_t::connect(callback_m* callback, auth_info_t*, bool, bool, bool)
{
    report_cb cb(callback);
    uint64_t id;
    {
        std::lock_guard<std::mutex> guard(lock_);
        done_ = false;
        id = ++try_;
    }
    socket_r fresh;
    // A missing timer, connector or socket is still reported, as ENOMEM, through the same path as
    // a normal result.
    if (!timer_ || !connector_ || !fresh.x_new_instance()) {
        i_on_connect(ENOMEM, socket_r(), cb, id);
        return;
    }
    retained<socket_r> socket(fresh);
    fresh.release();
    retained<connect_device_t*> self(this);
    bas::callback<void()> expiry([self, cb, socket, id] { self->i_on_timeout(cb, socket, id); });
    expiry.set_strand(connector_->get_strand());
    timer_->wait(timing_.single_try_ms, expiry);

    const int policy = info_.policy;
    if (policy == 6 || policy == 7) {
        // With the stage already 1, a time-out flips it to 0 and is final, so policies 6 and 7 get
        // no second try.
        nat_stage_ = 1;
        i_start_nat(socket.get(), cb, id);
        return;
    }
    if (nat_stage_ == 1) {
        // The retry after the direct try ran out of time.
        if (policy == 0 || policy == 512 || policy == 1024) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                done_ = true;
            }
            timer_->cancel();
            nat_stage_ = 0;
            cb(k_err_connect_timeout, socket_r(), 0);
            return;
        }
        i_start_nat(socket.get(), cb, id);
        return;
    }
    socket_r s = socket.get();
    connector_->connect(s, info_.addr[0].host, info_.addr[0].port,
                        bas::callback<void(int, socket_r)>([self, cb, id](int error, socket_r so) {
                            self->i_on_connect(error, so, cb, id);
                        }));
}

void connect_device_t::i_start_nat(socket_r socket, const report_cb& cb, uint64_t id)
{
    if (!nat_) {
        i_on_connect(k_err_nat_failed, socket_r(), cb, id);
        return;
    }
    retained<connect_device_t*> self(this);
    nat_->connect(socket, info_.sn, info_.addr[2].host, info_.addr[2].port, info_.addr[3].host, info_.addr[3].port,
                  info_.addr[4].host, info_.addr[4].port, info_.policy,
                  bas::callback<void(int, socket_r)>([self, cb, id](int error, socket_r so) {
                      self->i_on_connect(error, so, cb, id);
                  }));
}

void connect_device_t::i_on_connect(int error, socket_r socket, const report_cb& cb, uint64_t id)
{
    if (error == ECANCELED)
        return; // the try's socket was closed at its time limit
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (id != try_ || done_)
            return;
        done_ = true;
    }
    if (timer_)
        timer_->cancel();
    nat_stage_ = 0;
    if (error != 0)
        cb(error, socket_r(), 0);
    else
        cb(0, socket, 0);
}

void connect_device_t::i_on_timeout(const report_cb& cb, retained<socket_r> socket, uint64_t id)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (id != try_ || done_)
            return;
        done_ = true;
    }
    // done_ is set before the close, so a result that the close itself brings about is dropped.
    if (socket)
        socket->close_socket();
    // After a direct try 0 becomes 1, and connect runs again with a new number and socket; after a
    // NAT try 1 becomes 0 and the time-out is reported. With policy 0 the second connect reports
    // the time-out at once, while with policy 5 it goes to i_start_nat.
    nat_stage_ ^= 1;
    if (nat_stage_ == 0) {
        cb(k_err_connect_timeout, socket_r(), 0);
        return;
    }
    connect(cb, nullptr, true, true, true);
}
