#include "device/direct_connect_manager.h"

#include "device/connect_errors.h"

#include <cerrno>

direct_connect_manager::direct_connect_manager(NETWORK_TYPE type) : type_(type)
{
    timer_.x_new_instance();
    if (connector_.x_new_instance())
        connector_->open(connector_->get_strand());
}

direct_connect_manager::~direct_connect_manager()
{
    if (timer_) {
        timer_->cancel();
        timer_.release();
    }
    connector_.release();
}

void direct_connect_manager::connect(const char* host, unsigned short port, callback_m* callback, int timeout_ms)
{
    done_cb done(callback);
    socket_r fresh;
    if (!timer_ || !connector_ || !fresh.x_new_instance()) {
        i_on_connect(ENOMEM, socket_r(), done);
        return;
    }
    retained<socket_r> socket(fresh);
    fresh.release();
    retained<direct_connect_manager*> self(this);
    // Armed before the connect starts; both handlers run on the connector's strand.
    bas::callback<void()> expiry([self, socket, done] { self->i_on_timeout(socket, done); });
    expiry.set_strand(connector_->get_strand());
    timer_->wait(timeout_ms, expiry);
    socket_r s = socket.get();
    connector_->connect(s, host, port, bas::callback<void(int, socket_r)>([self, done](int error, socket_r so) {
                            self->i_on_connect(error, so, done);
                        }));
}

void direct_connect_manager::i_on_connect(int error, socket_r socket, const done_cb& done)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (done_)
            return;
        done_ = true;
    }
    if (timer_)
        timer_->cancel();
    if (error != 0)
        done(error, socket_r(), type_);
    else
        done(0, socket, type_);
}

void direct_connect_manager::i_on_timeout(retained<socket_r> socket, const done_cb& done)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (done_)
            return;
        done_ = true;
    }
    if (socket)
        socket->close_socket();
    done(k_err_connect_timeout, socket_r(), type_);
}
