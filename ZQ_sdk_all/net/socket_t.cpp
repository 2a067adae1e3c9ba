/*
 * Runs one TCP connection over Boost.Asio, offering blocking transfers, one-shot attempts that
 * never wait, and asynchronous transfers that end in a callback. The socket object is made on
 * first need and kept across connections: closing it leaves it ready for the next descriptor.
 * Asynchronous transfers pass through a common starter that wraps the completion in the object's
 * strand, except the wait-then-read path, which binds its own handler and reads once the
 * descriptor is readable. Both paths report through one function, which picks the caller's
 * callback or the hook. Blocking calls drop the error and return only a byte count.
 */
#include "net/socket_t.h"

#include "bas/asio_svc_t.h"
#include "bas/buffer_iterator.h"
#include "net/emit_here.h"
#include "net/net_address.h"
#include "net/net_errors.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// The buffer's runs from byte skip on, in order, as the I/O library's byte
// ranges.
template <class Range>
std::vector<Range> gather(buffer* b, int32_t skip = 0)
{
    // The ranges hold addresses, not copies, so the buffer's memory must stay in place until the
    // transfer using them ends. With runs of 100 and 200 bytes and skip 150, the result is one
    // range of 150 bytes.
    std::vector<Range> ranges;
    for_each_run(b, skip, [&](void* p, int32_t n) { ranges.emplace_back(p, static_cast<size_t>(n)); });
    return ranges;
}

} // namespace

socket_t::~socket_t()
{
    i_clear_socket();
    delete sock_;
}

// Null means that the strand or the memory was not to be had; callers report that as ENOMEM. A
// fresh socket is not open until attach_socket assigns a descriptor.
socket_t::tcp::socket* socket_t::get_sock()
{
    if (!sock_) {
        if (!get_strand()) // the strand first, as every completion needs it
            return nullptr;
        sock_ = new (std::nothrow) tcp::socket(shared_io_service());
    }
    return sock_;
}

// Takes ownership of a non-negative descriptor: each later failure closes it before returning. A
// negative one is refused before the current connection is touched, while any later failure has
// already cost that connection.
int socket_t::attach_socket(int descriptor)
{
    if (descriptor < 0)
        return EBADF;
    // The socket object is reused, and assign refuses one that is still open, so the close must
    // come first.
    if (sock_)
        i_clear_socket(); // the old connection goes; nothing leaks
    int on = 1;
    if (::ioctl(descriptor, FIONBIO, &on) != 0) {
        // Saved first because close may overwrite errno.
        int e = errno;
        ::close(descriptor);
        return e;
    }
    tcp::socket* s = get_sock();
    if (!s) {
        ::close(descriptor);
        return ENOMEM;
    }
    boost::system::error_code ec;
    s->assign(tcp::v4(), descriptor, ec);
    if (ec) {
        ::close(descriptor);
        return ec.value();
    }
    return 0;
}

void socket_t::i_clear_socket()
{
    // Makes a repeated close harmless, as in close_socket followed by the destructor.
    if (!sock_ || !sock_->is_open())
        return;
    boost::system::error_code ec;
    // Pending operations end with the cancel error, not with the end of
    // stream that the shutdown would make them see first.
    sock_->cancel(ec);
    // The result of each step is ignored, so a shutdown that fails because the peer has already
    // gone does not keep the descriptor from being closed.
    sock_->shutdown(tcp::socket::shutdown_both, ec);
    sock_->close(ec);
}

void socket_t::close_socket()
{
    i_clear_socket();
}

void socket_t::get_peer_addr(char* text, uint32_t text_size, uint16_t* port)
{
    tcp::endpoint ep(boost::asio::ip::address_v4::any(), 0);
    if (sock_) {
        boost::system::error_code ec;
        tcp::endpoint remote = sock_->remote_endpoint(ec);
        if (!ec)
            ep = remote;
    }
    if (port)
        *port = ep.port();
    net::address_text(ep.address(), text, text_size);
}

void socket_t::set_no_delay(bool on)
{
    // An option set before a socket exists is dropped, not remembered for a later attach_socket.
    if (!sock_)
        return;
    boost::system::error_code ec;
    sock_->set_option(tcp::no_delay(on), ec);
}

void socket_t::set_send_buffer_size(uint32_t bytes)
{
    if (!sock_)
        return;
    boost::system::error_code ec;
    sock_->set_option(tcp::socket::send_buffer_size(static_cast<int>(bytes)), ec);
}

void socket_t::set_send_low_watermark(uint32_t bytes)
{
    if (!sock_)
        return;
    boost::system::error_code ec; // Linux refuses SO_SNDLOWAT; nothing to report
    sock_->set_option(tcp::socket::send_low_watermark(static_cast<int>(bytes)), ec);
}

// Blocks until all n bytes are handed to the system or an error ends the write. A result below n
// is the only sign of failure.
uint32_t socket_t::write(const void* data, uint32_t n)
{
    if (!sock_)
        return 0;
    boost::system::error_code ec;
    return static_cast<uint32_t>(boost::asio::write(*sock_, boost::asio::buffer(data, n), ec));
}

uint32_t socket_t::write_buffer(buffer* b)
{
    if (!sock_ || !b)
        return 0;
    boost::system::error_code ec;
    return static_cast<uint32_t>(boost::asio::write(*sock_, gather<boost::asio::const_buffer>(b), ec));
}

uint32_t socket_t::read(void* data, uint32_t n)
{
    if (!sock_)
        return 0;
    boost::system::error_code ec;
    return static_cast<uint32_t>(boost::asio::read(*sock_, boost::asio::buffer(data, n), ec));
}

// Fills the runs the buffer already has and does not make it longer, so their total length decides
// how much is awaited. A smaller result means the stream ended or failed early.
uint32_t socket_t::read_buffer(buffer* b)
{
    if (!sock_ || !b)
        return 0;
    boost::system::error_code ec;
    return static_cast<uint32_t>(boost::asio::read(*sock_, gather<boost::asio::mutable_buffer>(b), ec));
}

// Takes only what has already arrived. 0 can mean nothing there yet, end of stream, an error or no
// open socket, so a caller needing the outcome must get it from a reporting read.
uint32_t socket_t::x_try_recv(void* data, uint32_t n)
{
    if (!sock_ || !sock_->is_open() || n == 0)
        return 0;
    ssize_t got = ::recv(sock_->native_handle(), data, n, MSG_DONTWAIT);
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

// Fills data first and then the second area, in one system call. With n 100 and then_n 50, a
// result of 120 means 100 bytes in data and 20 in then.
uint32_t socket_t::x_try_recv(void* data, uint32_t n, void* then, uint32_t then_n)
{
    if (!sock_ || !sock_->is_open() || n == 0)
        return 0;
    iovec ranges[2] = {{data, n}, {then, then_n}};
    msghdr m{};
    m.msg_iov = ranges;
    m.msg_iovlen = then && then_n ? 2 : 1;
    ssize_t got = ::recvmsg(sock_->native_handle(), &m, MSG_DONTWAIT);
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

// Sends as much as the connection accepts at once and returns that count; the buffer itself is not
// consumed. An error also just ends the loop, so the caller sees it only through a later
// operation, such as x_send_rest with the returned count as skip.
uint32_t socket_t::x_try_send(buffer* b)
{
    if (!sock_ || !sock_->is_open() || !b)
        return 0;
    constexpr int k_ranges = 1024; // the system's limit on ranges per call
    iovec ranges[k_ranges];
    uint32_t sent = 0;
    for (;;) {
        int n = 0;
        size_t bytes = 0;
        // Each round starts again from the total sent, so a buffer with more than 1024 runs
        // continues where the previous call stopped.
        buffer_iterator at(b, static_cast<int32_t>(sent));
        for (; n < k_ranges; ++n) {
            void* p = nullptr;
            int32_t len = 0;
            at.peek_data(&p, &len);
            if (!p)
                break;
            ranges[n] = {p, static_cast<size_t>(len)};
            bytes += static_cast<size_t>(len);
            at.advance(len);
        }
        // No run is left: everything has been sent, or the buffer was empty.
        if (n == 0)
            return sent;
        msghdr m{};
        m.msg_iov = ranges;
        m.msg_iovlen = static_cast<size_t>(n);
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the process.
        ssize_t w = ::sendmsg(sock_->native_handle(), &m, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return sent;
        sent += static_cast<uint32_t>(w);
        if (static_cast<size_t>(w) < bytes)
            return sent; // the connection holds no more for now
    }
}

// Blocks only until some bytes arrive, so a result below n is normal here, unlike in read.
uint32_t socket_t::read_some(void* data, uint32_t n)
{
    if (!sock_)
        return 0;
    boost::system::error_code ec;
    return static_cast<uint32_t>(sock_->read_some(boost::asio::buffer(data, n), ec));
}

// Runs start(socket, completion) with the completion wrapped in the strand;
// the completion holds the object and the done callback.
template <class Start>
void socket_t::i_start(op kind, callback_m* done, retained<buffer*> keep, Start start)
{
    // The callback is wrapped before anything can fail, so the ENOMEM path can answer it too. That
    // answer is given inside the caller's own call, before i_start returns.
    transfer_cb cb(done);
    tcp::socket* s = get_sock();
    strand_r strand = get_strand();
    if (!s || !strand) {
        i_on_done(kind, cb, ENOMEM, 0);
        return;
    }
    // start runs before i_start returns, which is why the callers' lambdas may capture by
    // reference. Whatever must outlive the call travels in the completion, including keep, which
    // holds the buffer behind the ranges.
    start(*s, boost::asio::bind_executor(
                  strand.x_self()->strand(),
                  [self = retained<socket_t*>(this), kind, cb = std::move(cb), keep = std::move(keep)](
                      const boost::system::error_code& ec, size_t bytes) {
                      self->i_on_done(kind, cb, net::error_value(ec), static_cast<uint32_t>(bytes));
                  }));
}

// The done callback replaces the send or receive hook, but the error hook is told in addition,
// after it. A recv of 100 bytes that meets the end of stream after 10 gives done(2, 10) and then
// on_error_(2).
void socket_t::i_on_done(op kind, const transfer_cb& done, uint32_t error, uint32_t bytes)
{
    if (done)
        net::emit_here(done, error, bytes);
    else
        net::emit_here(kind == op::send ? on_send_ : on_recv_, error, bytes);
    if (error)
        net::emit_here(on_error_, error);
}

// The bytes are not copied: data must stay valid until the completion runs. The same holds for the
// memory given to the receive calls below.
void socket_t::send(const void* data, uint32_t n, callback_m* done)
{
    i_start(op::send, done, retained<buffer*>(), [&](tcp::socket& s, auto handler) {
        boost::asio::async_write(s, boost::asio::buffer(data, n), std::move(handler));
    });
}

void socket_t::send_buffer(buffer* b, callback_m* done)
{
    if (!b) {
        i_on_done(op::send, transfer_cb(done), EINVAL, 0);
        return;
    }
    i_start(op::send, done, retained<buffer*>(b), [&](tcp::socket& s, auto handler) {
        boost::asio::async_write(s, gather<boost::asio::const_buffer>(b), std::move(handler));
    });
}

// Completes what x_try_send began, reporting to the send hook as there is no callback. If 2000 of
// 5000 bytes went out, skip is 2000 and the hook is told 3000, not 5000.
void socket_t::x_send_rest(buffer* b, uint32_t skip)
{
    if (!b) {
        i_on_done(op::send, transfer_cb(), EINVAL, 0);
        return;
    }
    i_start(op::send, nullptr, retained<buffer*>(b), [&](tcp::socket& s, auto handler) {
        boost::asio::async_write(s, gather<boost::asio::const_buffer>(b, static_cast<int32_t>(skip)),
                                 std::move(handler));
    });
}

// Succeeds only when all n bytes have arrived, whereas recv_some completes with the first bytes
// available.
void socket_t::recv(void* data, uint32_t n, callback_m* done)
{
    i_start(op::recv, done, retained<buffer*>(), [&](tcp::socket& s, auto handler) {
        boost::asio::async_read(s, boost::asio::buffer(data, n), std::move(handler));
    });
}

void socket_t::recv_some(void* data, uint32_t n, callback_m* done)
{
    i_start(op::recv, done, retained<buffer*>(), [&](tcp::socket& s, auto handler) {
        s.async_read_some(boost::asio::buffer(data, n), std::move(handler));
    });
}

void socket_t::recv_when_ready(void* data, uint32_t n, callback_m* done)
{
    i_wait_readable(data, n, transfer_cb(done));
}

void socket_t::i_wait_readable(void* data, uint32_t n, transfer_cb done)
{
    tcp::socket* s = get_sock();
    strand_r strand = get_strand();
    if (!s || !strand) {
        i_on_done(op::recv, done, ENOMEM, 0);
        return;
    }
    s->async_wait(tcp::socket::wait_read,
                  boost::asio::bind_executor(strand.x_self()->strand(),
                                             [self = retained<socket_t*>(this), data, n,
                                              done = std::move(done)](const boost::system::error_code& ec) {
                                                 self->i_on_readable(ec, data, n, done);
                                             }));
}

// The completion of a wait: reads what is there, with the outcome a read
// would have had (an end of stream or an error is reported as such); waits
// again when the bytes were gone by the time it ran.
void socket_t::i_on_readable(const boost::system::error_code& ec, void* data, uint32_t n, const transfer_cb& done)
{
    if (ec) {
        i_on_done(op::recv, done, net::error_value(ec), 0);
        return;
    }
    // The wait may have succeeded and the socket been closed before this handler ran; that is
    // reported as a cancelled operation.
    if (!sock_ || !sock_->is_open()) {
        i_on_done(op::recv, done, net::error_value(boost::asio::error::operation_aborted), 0);
        return;
    }
    // A zero-length recv returns 0, which would be mistaken for the end of the stream below.
    if (n == 0) {
        i_on_done(op::recv, done, 0, 0);
        return;
    }
    for (;;) {
        ssize_t got = ::recv(sock_->native_handle(), data, n, MSG_DONTWAIT);
        if (got > 0) {
            i_on_done(op::recv, done, 0, static_cast<uint32_t>(got));
            return;
        }
        if (got == 0) {
            i_on_done(op::recv, done, net::error_value(boost::asio::error::eof), 0);
            return;
        }
        if (errno == EINTR)
            continue;
        // Another read, such as x_try_recv, may have taken the bytes first. Nothing is reported
        // yet; done passes on to the new wait.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            i_wait_readable(data, n, done);
            return;
        }
        i_on_done(op::recv, done, static_cast<uint32_t>(errno), 0);
        return;
    }
}
