/*
 * Runs a TCP listener that keeps one accept outstanding at a time. start() opens, binds and
 * listens, then i_accept_next() waits for a connection into the spare socket pending_.
 * i_handle_accept() passes that socket to the accept hook and arms the next wait, on the object's
 * strand, until stop() closes the listener.
 */
#include "net/acceptor_t.h"

#include "bas/asio_svc_t.h"
#include "net/emit_here.h"
#include "net/host_lookup_t.h"
#include "net/socket_t.h"

#include <boost/asio/bind_executor.hpp>

acceptor_t::acceptor_t()
{
    pending_.x_new_instance();
}

acceptor_t::~acceptor_t()
{
    stop();
    delete listener_;
    pending_.release();
}

void acceptor_t::i_while_open()
{
    stop();
    delete listener_;
    listener_ = new (std::nothrow) tcp::acceptor(shared_io_service());
}

void acceptor_t::i_while_close()
{
    stop();
    delete listener_;
    listener_ = nullptr;
}

bool acceptor_t::start(const char* address, uint16_t port)
{
    if (port == 0)
        return false;
    if (!listener_) {
        listener_ = new (std::nothrow) tcp::acceptor(shared_io_service());
        if (!listener_)
            return false;
    }
    if (listener_->is_open())
        return false; // already listening: the running listener stays as it is
    // A null address keeps this IPv4 wildcard; otherwise the looked-up address replaces it and
    // decides whether the listener is opened as IPv4 or IPv6.
    tcp::endpoint ep(boost::asio::ip::address_v4::any(), port);
    if (address) {
        char text[host_lookup_t::k_address_size];
        if (host_lookup_t::lookup(address, text, sizeof(text)) != 0)
            return false;
        boost::system::error_code ec;
        auto ip = boost::asio::ip::make_address(text, ec);
        if (ec)
            return false;
        ep = tcp::endpoint(ip, port);
    }
    if (!i_listen(ep)) {
        boost::system::error_code ignored;
        listener_->close(ignored); // a failed start keeps nothing open
        return false;
    }
    i_accept_next();
    return true;
}

bool acceptor_t::i_listen(const tcp::endpoint& ep)
{
    boost::system::error_code ec;
    listener_->open(ep.protocol(), ec);
    if (ec)
        return false;
    // Has to precede bind(), which is the call it affects.
    listener_->set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec)
        return false;
    listener_->bind(ep, ec);
    if (ec)
        return false;
    listener_->listen(128, ec);
    return !ec;
}

void acceptor_t::i_accept_next()
{
    // A socket left over from a stopped wait is used again; a new one is made only after a
    // handover emptied pending_.
    if (!pending_ && !pending_.x_new_instance())
        return;
    socket_t::tcp::socket* s = pending_.x_self()->get_sock();
    strand_r strand = get_strand();
    if (!s || !strand)
        return;
    listener_->async_accept(*s, boost::asio::bind_executor(
                                    strand.x_self()->strand(),
                                    [self = retained<acceptor_t*>(this)](const boost::system::error_code& ec) {
                                        self->i_handle_accept(ec);
                                    }));
}

void acceptor_t::i_handle_accept(const boost::system::error_code& ec)
{
    // Closing the listener completes the wait with an error; the open check also catches a stop()
    // that came after the connection was accepted but before this handler ran.
    if (ec || !listener_ || !listener_->is_open())
        return;
    retained<socket_r> accepted(pending_); // alive until the hook has run
    // Emptying pending_ makes i_accept_next() create another socket instead of accepting into the
    // one being handed over.
    pending_.release();
    if (on_accept_) {
        bas::callback<void(socket_r)> hook(on_accept_);
        strand_r s = hook.get_strand();
        if (!s || s.x_self()->running_in_this_thread()) {
            hook.i_call(accepted.get());
        } else {
            // The job carries its own hook and socket references, since this function returns
            // without waiting for it.
            bas::callback<void()> job([hook, accepted] { hook.i_call(accepted.get()); });
            s.post(job);
        }
    }
    i_accept_next();
}

void acceptor_t::stop()
{
    if (!listener_)
        return;
    boost::system::error_code ec;
    listener_->cancel(ec);
    listener_->close(ec);
}
