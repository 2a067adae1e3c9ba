/*
 * Owns at most one UDP socket, which the three opening calls replace through a common bind
 * routine. Sends and receives start asynchronous operations whose handlers run on the object's
 * strand and hold a reference on the object, so it outlives them. A done callback given with a
 * call takes the result in place of the hook. The caller's data memory is never copied and must
 * stay valid until the result is reported.
 */
#include "net/udp_socket_t.h"

#include "bas/asio_svc_t.h"
#include "net/emit_here.h"
#include "net/host_lookup_t.h"
#include "net/net_address.h"
#include "net/net_errors.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/multicast.hpp>

#include <cerrno>

namespace {

// Calls the receive target with the sender text; answers whether a target
// ran (and so took the text).
bool deliver_recv(const udp_socket_t::recv_cb& cb, char* sender, int error, uint32_t bytes)
{
    callback_m* m = cb.get_handle();
    // A successful enter must be paired with the leave below. When it fails the target has not
    // run, so the sender text still belongs to the caller.
    if (!m || !callback_m_enter(m))
        return false;
    bool ran = false;
    // The function is stored without its type; the cast must match recv_cb's signature with the
    // payload in front. Calling it directly is what tells whether a target ran.
    if (void (*fn)() = m->call) {
        reinterpret_cast<void (*)(void*, char*, int, uint32_t)>(fn)(m->payload, sender, error, bytes);
        ran = true;
    }
    callback_m_leave(m);
    return ran;
}

// Delivery on the callback's strand (posted) or at once; the text is freed
// when no target takes it.
void emit_recv(const udp_socket_t::recv_cb& cb, char* sender, int error, uint32_t bytes)
{
    strand_r s = cb.get_strand();
    if (!s || s.x_self()->running_in_this_thread()) {
        if (!deliver_recv(cb, sender, error, bytes))
            mem_free(sender);
        return;
    }
    // The job carries the raw text pointer, so ownership travels with it: the target takes the
    // text or the job frees it.
    bas::callback<void()> job([cb, sender, error, bytes] {
        if (!deliver_recv(cb, sender, error, bytes))
            mem_free(sender);
    });
    // Without a job nothing can be posted, so the report is dropped and only the text is freed.
    if (!job) {
        mem_free(sender);
        return;
    }
    s.post(job);
    // A job the strand never runs (service stopped) keeps its text; the
    // service outlives every strand, so that does not happen while running.
}

} // namespace

udp_socket_t::~udp_socket_t()
{
    i_drop_socket();
}

// Closing makes pending operations complete with an abort error. Their handlers do not touch the
// old socket, so it can be deleted at once.
void udp_socket_t::i_drop_socket()
{
    if (!sock_)
        return;
    boost::system::error_code ec;
    sock_->close(ec);
    delete sock_;
    sock_ = nullptr;
}

bool udp_socket_t::i_bind(const char* local_address, uint16_t port, mode m, const char* group)
{
    // The old socket goes first, since it may hold the very port asked for. Any failure from here
    // on therefore leaves the object without a socket.
    i_drop_socket();
    boost::system::error_code ec;
    boost::asio::ip::address local = boost::asio::ip::address_v4::any();
    if (local_address) {
        local = boost::asio::ip::make_address(local_address, ec);
        if (ec)
            return false;
    }
    boost::asio::ip::address group_ip;
    if (m == mode::multicast) {
        group_ip = boost::asio::ip::make_address(group ? group : "", ec);
        if (ec || !group_ip.is_multicast())
            return false;
    }
    if (!get_strand())
        return false;
    auto* s = new (std::nothrow) udp::socket(shared_io_service());
    if (!s)
        return false;
    // The address family of the local address picks the protocol, so an IPv6 address opens an IPv6
    // socket. Port 0 lets the system choose; x_local_port then tells which.
    udp::endpoint ep(local, port);
    // Address reuse must be on before the bind to take effect.
    s->open(ep.protocol(), ec);
    if (!ec && m != mode::broadcast)
        s->set_option(udp::socket::reuse_address(true), ec);
    if (!ec)
        s->bind(ep, ec);
    if (!ec && m == mode::multicast)
        s->set_option(boost::asio::ip::multicast::join_group(group_ip), ec);
    if (!ec && m == mode::broadcast)
        s->set_option(udp::socket::broadcast(true), ec);
    // The first failing step skips the later ones through ec. close overwrites ec, which no longer
    // matters as the result is false either way.
    if (ec) {
        s->close(ec);
        delete s;
        return false;
    }
    sock_ = s;
    return true;
}

void udp_socket_t::open_udp(const char* local_address, uint16_t port)
{
    // The result is dropped; after a failure send_to reports k_err_no_socket and recv_from EBADF.
    i_bind(local_address, port, mode::plain, nullptr);
}

bool udp_socket_t::join_multicast(const char* local_address, uint16_t port, const char* group)
{
    return i_bind(local_address, port, mode::multicast, group);
}

bool udp_socket_t::set_broadcast(const char* local_address, uint32_t port)
{
    // Only the low 16 bits count: 70536 becomes port 5000.
    return i_bind(local_address, static_cast<uint16_t>(port & 0xffff), mode::broadcast, nullptr);
}

bool udp_socket_t::leave_multicast(const char* group)
{
    if (!sock_ || !group)
        return false;
    boost::system::error_code ec;
    auto ip = boost::asio::ip::make_address(group, ec);
    if (ec || !ip.is_multicast())
        return false;
    sock_->set_option(boost::asio::ip::multicast::leave_group(ip), ec);
    return !ec;
}

// The closed socket object stays in sock_ until the next bind or the destructor, so a non-null
// sock_ does not mean an open one; i_send_numeric tests is_open as well.
void udp_socket_t::close_udp()
{
    if (!sock_)
        return;
    boost::system::error_code ec;
    sock_->close(ec);
}

uint16_t udp_socket_t::x_local_port() const
{
    if (!sock_ || !sock_->is_open())
        return 0;
    boost::system::error_code ec;
    udp::endpoint ep = sock_->local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void udp_socket_t::i_report_send(const send_cb& done, uint32_t error, uint32_t bytes)
{
    if (done)
        net::emit_here(done, error, bytes);
    else
        net::emit_here(on_send_, error, bytes);
}

void udp_socket_t::send_to(const char* host, uint16_t port, const void* data, uint32_t n, callback_m* done)
{
    send_cb cb(done);
    if (!host) {
        i_report_send(cb, EINVAL, 0);
        return;
    }
    if (host_lookup_t::is_numeric(host)) {
        i_send_numeric(host, port, data, n, std::move(cb));
        return;
    }
    // A name is looked up off the I/O threads; the send goes on on the strand.
    retained<udp_socket_t*> self(this);
    // The address is copied into a string because it is used only later, when the posted call runs
    // on the strand.
    host_lookup_t::lookup_async(host, [self, port, data, n, cb](int error, const char* address) {
        self->post_call(&udp_socket_t::i_lookup_done, error, std::string(address), port, data, n, cb);
    });
}

// A failed lookup is told to done alone; unlike other send errors it does not reach the on_send
// hook.
void udp_socket_t::i_lookup_done(int error, std::string address, uint16_t port, const void* data,
                                 uint32_t n, send_cb done)
{
    if (error != 0) {
        if (done)
            net::emit_here(done, static_cast<uint32_t>(error), 0u);
        return;
    }
    i_send_numeric(address, port, data, n, std::move(done));
}

void udp_socket_t::i_send_numeric(const std::string& address, uint16_t port, const void* data, uint32_t n,
                                  send_cb done)
{
    boost::system::error_code ec;
    auto ip = boost::asio::ip::make_address(address, ec);
    strand_r strand = get_strand();
    // Checked here and not in send_to, because the socket may be closed or replaced while a name
    // is looked up. An address that does not parse gets the same error.
    if (ec || !sock_ || !sock_->is_open() || !strand) {
        i_report_send(done, net::k_err_no_socket, 0);
        return;
    }
    sock_->async_send_to(boost::asio::buffer(data, n), udp::endpoint(ip, port),
                         boost::asio::bind_executor(
                             strand.x_self()->strand(),
                             [self = retained<udp_socket_t*>(this), done](const boost::system::error_code& ec,
                                                                          size_t bytes) {
                                 self->i_report_send(done, net::error_value(ec), static_cast<uint32_t>(bytes));
                             }));
}

void udp_socket_t::recv_from(void* data, uint32_t n, callback_m* done)
{
    recv_cb cb(done);
    strand_r strand = get_strand();
    // The operation writes the sender's address here after this method has returned, so it lives
    // on the heap, one per call; the handler frees it.
    auto* sender = mem_create_object<udp::endpoint>();
    if (!sock_ || !strand || !sender) {
        mem_delete_object(sender);
        char* text = mem_strdup("0.0.0.0");
        // Without a socket the error is EBADF; a missing strand or endpoint gives ENOMEM.
        emit_recv(cb ? cb : on_recv_, text, !sock_ ? EBADF : ENOMEM, 0);
        return;
    }
    sock_->async_receive_from(
        boost::asio::buffer(data, n), *sender,
        boost::asio::bind_executor(strand.x_self()->strand(),
                                   [self = retained<udp_socket_t*>(this), sender, cb](
                                       const boost::system::error_code& ec, size_t bytes) {
                                       char text[64];
                                       net::address_text(ec ? boost::asio::ip::address(boost::asio::ip::address_v4::any())
                                                            : sender->address(),
                                                         text, sizeof(text));
                                       mem_delete_object(sender);
                                       char* copy = mem_strdup(text);
                                       // The hook is read at completion, so one connected after
                                       // recv_from was called still gets the result.
                                       emit_recv(cb ? cb : self->on_recv_, copy,
                                                 static_cast<int>(net::error_value(ec)),
                                                 static_cast<uint32_t>(bytes));
                                   }));
}
