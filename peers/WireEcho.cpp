/*
 * Echoes framed messages on loopback with the top bit of the command set. acceptLoop() passes a
 * connection to serve(), which starts two threads around one Ring: read_side() receives into it
 * and marks headers in place through Framing, and write_side() sends the bytes back. Ring::lock
 * guards the positions and flags, but not the bytes, which belong to one side at a time. lock_
 * guards the list of open descriptors, and the writing thread closes its descriptor once the
 * reading side is done.
 */
#include "peers/WireEcho.h"
#include "peers/LoopbackListener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>

namespace peers {

namespace {

// The bytes of one connection between its reading and its writing thread.
struct Ring {
    // Both positions only grow; head - tail is what waits to be sent, from 0 to k_size, and a
    // position modulo k_size is its place in the buffer. So a full ring and an empty one stay
    // distinct.
    static constexpr size_t k_size = 4u << 20;
    static constexpr size_t k_chunk = 256u << 10;

    std::mutex lock;
    std::condition_variable changed;
    std::unique_ptr<unsigned char[]> data{new unsigned char[k_size]};
    uint64_t head = 0; // bytes received so far
    uint64_t tail = 0; // bytes sent back so far
    bool eof = false;  // the reading side is done
    bool dead = false; // the writing side failed: what is read is dropped
};

// Marks every header that starts in a received chunk as a reply; keeps what
// it needs of a header cut by the chunk's end.
class Framing {
public:
    explicit Framing(int header_size) : header_size_(static_cast<uint64_t>(header_size)) {}

    // Here at is the stream position of p[0]. The object carries its state from call to call, so
    // chunks must be passed in order and without gaps.
    void mark(unsigned char* p, size_t n, uint64_t at)
    {
        const uint64_t end = at + n;
        uint64_t pos = at;
        while (pos < end) {
            // Inside a payload or the rest of a header: jump to the next header or to the chunk's
            // end, whichever is nearer.
            if (pos < next_) {
                pos = std::min(next_, end);
                continue;
            }
            unsigned char* b = p + (pos - at);
            if (have_ == 0)
                *b |= 0x80; // command | 0x80000000, in network order
            head_[have_++] = *b;
            ++pos;
            // Eight bytes hold the command and the big-endian length; they are gathered one by one
            // because a chunk may end among them. With a 16-byte header at 0 and length 100, next_
            // becomes 116, so header bytes 8 to 15 are skipped along with the payload.
            if (have_ == 8) {
                uint64_t length = (uint64_t(head_[4]) << 24) | (uint64_t(head_[5]) << 16) |
                                  (uint64_t(head_[6]) << 8) | uint64_t(head_[7]);
                next_ += header_size_ + length;
                have_ = 0;
            }
        }
    }

private:
    const uint64_t header_size_;
    uint64_t next_ = 0; // where the next header starts in the stream
    unsigned char head_[8] = {};
    int have_ = 0;
};

void read_side(int fd, Ring& r, int header_size)
{
    Framing framing(header_size);
    for (;;) {
        size_t at;
        size_t room;
        uint64_t position;
        {
            std::unique_lock<std::mutex> guard(r.lock);
            r.changed.wait(guard, [&] { return r.dead || r.head - r.tail < Ring::k_size; });
            // With no writer left, everything unsent is discarded, which makes room to go on
            // reading until the client ends.
            if (r.dead)
                r.tail = r.head;
            position = r.head;
            at = static_cast<size_t>(position % Ring::k_size);
            // Limited by the buffer's end, the free space and k_chunk. At 100 bytes before the end
            // at most 100 are taken, and the next round starts at 0. It is never 0 here, or recv
            // would return 0 and look like the end of the stream.
            room = std::min({Ring::k_size - at, Ring::k_size - static_cast<size_t>(r.head - r.tail), Ring::k_chunk});
        }
        ssize_t n = ::recv(fd, r.data.get() + at, room, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Must come before head moves, since from then on the writer may send these bytes.
        framing.mark(r.data.get() + at, static_cast<size_t>(n), position);
        {
            std::lock_guard<std::mutex> guard(r.lock);
            r.head += static_cast<uint64_t>(n);
        }
        r.changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // Set under the lock, so the writer cannot miss it between testing its condition and
        // falling asleep.
        r.eof = true;
    }
    r.changed.notify_all();
}

void write_side(int fd, Ring& r)
{
    for (;;) {
        size_t at;
        size_t n;
        {
            std::unique_lock<std::mutex> guard(r.lock);
            r.changed.wait(guard, [&] { return r.head != r.tail || r.eof; });
            if (r.head == r.tail)
                return; // the reading side is done and everything went back
            at = static_cast<size_t>(r.tail % Ring::k_size);
            n = std::min<size_t>(Ring::k_size - at, static_cast<size_t>(r.head - r.tail));
        }
        ssize_t w = ::send(fd, r.data.get() + at, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        std::unique_lock<std::mutex> guard(r.lock);
        if (w <= 0) {
            r.dead = true; // the client went: drop the rest until its end
            r.changed.notify_all();
            // The caller closes the descriptor after this returns, so the reader has to be
            // finished with it first.
            r.changed.wait(guard, [&] { return r.eof; });
            return;
        }
        // send may take fewer bytes than offered; the rest goes out in the next round.
        r.tail += static_cast<uint64_t>(w);
        guard.unlock();
        r.changed.notify_all();
    }
}

} // namespace

// Any size other than 12 is taken as 16.
WireEcho::WireEcho(int header_size) : header_size_(header_size == 12 ? 12 : 16) {}

WireEcho::~WireEcho()
{
    stop();
}

bool WireEcho::start()
{
    if (running_)
        return true;
    if (!LoopbackListener::open(0, 64, listen_fd_, port_, wake_))
        return false;
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void WireEcho::stop()
{
    // The exchange lets one call do the work; a repeated stop, such as the destructor's, returns
    // at once.
    if (!running_.exchange(false))
        return;
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    acceptor_.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR); // ends both threads of the connection
    }
    // No lock is held: the acceptor is gone, so the list no longer changes, and the writing
    // threads need lock_ to finish.
    for (auto& t : threads_)
        t.join();
    threads_.clear();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listen_fd_ = wake_[0] = wake_[1] = -1;
}

void WireEcho::acceptLoop()
{
    while (running_) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        if (::poll(fds, 2, 200) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        if (!(fds[1].revents & POLLIN))
            continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Turns off Nagle's algorithm, so small replies are not held back waiting for
        // acknowledgements.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        serve(fd);
    }
}

void WireEcho::serve(int fd)
{
    // Both threads share ownership, so the ring lives until the later one ends.
    auto ring = std::make_shared<Ring>();
    std::lock_guard<std::mutex> guard(lock_);
    fds_.push_back(fd);
    threads_.emplace_back([fd, ring, hs = header_size_] { read_side(fd, *ring, hs); });
    threads_.emplace_back([this, fd, ring] {
        write_side(fd, *ring);
        std::lock_guard<std::mutex> g(lock_);
        // Removed and closed under one lock, so stop() cannot shut down a reused descriptor
        // number.
        fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
        ::close(fd);
    });
}

} // namespace peers
