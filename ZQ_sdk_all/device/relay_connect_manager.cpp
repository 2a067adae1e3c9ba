#include "device/relay_connect_manager.h"

#include "device/connect_errors.h"

#include <cerrno>

relay_connect_manager::relay_connect_manager()
{
    timer_.x_new_instance();
    if (connector_.x_new_instance())
        connector_->open(connector_->get_strand());
}

relay_connect_manager::~relay_connect_manager()
{
    if (timer_) {
        timer_->cancel();
        timer_.release();
    }
    connector_.release();
}

void relay_connect_manager::connect(const char* host, unsigned short port, callback_m* callback, int timeout_ms)
{
    done_cb done(callback);
    socket_r fresh;
    if (!timer_ || !connector_ || !fresh.x_new_instance()) {
        i_on_connect(ENOMEM, socket_r(), done);
        return;
    }
    retained<socket_r> socket(fresh);
    fresh.release();
    retained<relay_connect_manager*> self(this);
    // The limit is armed before the connect starts; both run on the
    // connector's strand, so the time-out never closes the socket in the
    // middle of the completion.
    bas::callback<void()> expiry([self, socket, done] { self->i_on_timeout(socket, done); });
    expiry.set_strand(connector_->get_strand());
    timer_->wait(timeout_ms, expiry);
    socket_r s = socket.get();
    connector_->connect(s, host, port,
                        done_cb([self, done](int error, socket_r so) { self->i_on_connect(error, so, done); }));
}

void relay_connect_manager::i_on_connect(int error, socket_r socket, const done_cb& done)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (done_)
            return;
        done_ = true;
    }
    if (timer_)
        timer_->cancel(); // nothing left for it to do; lets the manager go now
    if (error != 0)
        done(error, socket_r());
    else
        done(0, socket);
}

void relay_connect_manager::i_on_timeout(retained<socket_r> socket, const done_cb& done)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (done_)
            return;
        done_ = true;
    }
    if (socket)
        socket->close_socket();
    done(k_err_connect_timeout, socket_r());
}
