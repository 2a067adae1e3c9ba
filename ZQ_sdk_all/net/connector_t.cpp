/*
 * Connects an existing socket object to a host and port, asynchronously or on the calling thread.
 * connect() passes a numeric address straight to i_connect_to(); a name goes through the lookup
 * thread first and returns by post_call() to i_lookup_done(). Asynchronous results reach the done
 * callback through net::emit_here().
 */
#include "net/connector_t.h"

#include "net/emit_here.h"
#include "net/host_lookup_t.h"
#include "net/net_errors.h"
#include "net/socket_t.h"

#include <boost/asio/bind_executor.hpp>

#include <cerrno>

void connector_t::connect(socket_r& socket, const char* host, uint16_t port, callback_m* done)
{
    done_cb cb(done);
    if (!socket || !host) {
        net::emit_here(cb, EINVAL, socket_r());
        return;
    }
    retained<socket_r> keep(socket);
    if (host_lookup_t::is_numeric(host)) {
        i_connect_to(std::move(keep), host, port, std::move(cb));
        return;
    }
    // A name: looked up on the lookup thread, never on an I/O thread; the
    // connect goes on on the connector's strand.
    retained<connector_t*> self(this);
    // The captures are copies because connect() returns before the lookup ends, and the address
    // becomes a std::string so that the posted call owns its text.
    host_lookup_t::lookup_async(host, [self, keep, port, cb](int error, const char* address) {
        self->post_call(&connector_t::i_lookup_done, keep, error, std::string(address), port, cb);
    });
}

void connector_t::i_lookup_done(retained<socket_r> socket, int error, std::string address,
                                uint16_t port, done_cb done)
{
    // A failed lookup reports an empty socket, while failures in i_connect_to() hand the caller's
    // socket back.
    if (error != 0) {
        net::emit_here(done, error, socket_r());
        return;
    }
    i_connect_to(std::move(socket), std::move(address), port, std::move(done));
}

void connector_t::i_connect_to(retained<socket_r> socket, std::string address, uint16_t port,
                               done_cb done)
{
    boost::system::error_code ec;
    auto ip = boost::asio::ip::make_address(address, ec);
    socket_t* impl = socket.get().x_self();
    socket_t::tcp::socket* s = impl ? impl->get_sock() : nullptr;
    strand_r strand = get_strand();
    // No connect has started yet, so done is called from here: an address that does not parse
    // gives its own error value, a missing socket or strand gives ENOMEM.
    if (ec || !s || !strand) {
        net::emit_here(done, ec ? ec.value() : ENOMEM, socket.get());
        return;
    }
    // The handler retains the connector and the socket, so both outlive the pending connect even
    // if the caller drops its handles.
    s->async_connect(socket_t::tcp::endpoint(ip, port),
                     boost::asio::bind_executor(
                         strand.x_self()->strand(),
                         [self = retained<connector_t*>(this), socket, done](const boost::system::error_code& ec) {
                             if (!ec)
                                 socket.get().x_self()->set_no_delay(true);
                             net::emit_here(done, static_cast<int>(net::error_value(ec)), socket.get());
                         }));
}

// Returns the first failing step's error value; unlike connect(), it uses no strand or callback
// and does not set no-delay.
int connector_t::connect_il(socket_r& socket, const char* host, uint16_t port)
{
    if (!socket || !host)
        return EINVAL;
    char address[host_lookup_t::k_address_size];
    int rc = host_lookup_t::lookup(host, address, sizeof(address));
    if (rc != 0)
        return rc;
    boost::system::error_code ec;
    auto ip = boost::asio::ip::make_address(address, ec);
    if (ec)
        return ec.value();
    socket_t::tcp::socket* s = socket.x_self()->get_sock();
    if (!s)
        return ENOMEM;
    s->connect(socket_t::tcp::endpoint(ip, port), ec);
    return static_cast<int>(net::error_value(ec));
}
