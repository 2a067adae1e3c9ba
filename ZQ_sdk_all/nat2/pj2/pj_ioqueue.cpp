// The I/O queue and its active sockets: one thread polls every registered
// descriptor and runs the callbacks with the queue's lock held, so a thread
// that takes the same lock never meets a callback half-way. Sockets closed
// from a callback or from another thread are simply no longer dispatched.
// A ready socket gets one read (a buffer's worth) or one accept per poll: a
// peer that keeps its socket full never holds the polling thread, and the
// timers, the other sockets and the threads waiting for the lock get their
// turn between polls.

#include "nat2/pj2/pjlib.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// One socket registered with a queue, from pj_activesock_create until pj_activesock_close deletes
// it. Its three flags and the unsent bytes decide which events pj_ioqueue_poll waits for; the
// start functions set a flag and wake the poller, and dispatch clears it when the work ends.
// Callbacks may close their own socket, so code that runs after one looks the id up again before
// touching the object.
struct pj_activesock_t {
    uint64_t id;
    pj_ioqueue_t* ioqueue;
    pj_sock_t fd;
    int type;
    void* user_data;
    pj_activesock_cb cb;
    bool connecting;
    bool reading;
    bool accepting;
    std::vector<char> buffer; // read buffer
    pj_size_t used;           // bytes kept in it from the last read
    std::string pending;      // bytes still to send
};

// The map holds the open sockets by id. Ids count up from 1 and aren't reused, unlike descriptors
// and heap addresses, so a stale id can't match a newer socket. The lock guards the map and the
// state of its sockets.
struct pj_ioqueue_t {
    pj_lock_t* lock;
    pj_size_t max_fd;
    int wake_fd;
    uint64_t next_id;
    std::map<uint64_t, pj_activesock_t*> socks;
};

namespace {

// Makes a poll in progress return, so that the next one sees changed flags or newly queued bytes.
// Without it the change would wait until the old timeout ran out.
void wake(pj_ioqueue_t* q)
{
    uint64_t one = 1;
    ssize_t n = ::write(q->wake_fd, &one, sizeof(one));
    (void)n;
}

bool set_nonblocking(pj_sock_t fd)
{
    int flags = ::fcntl(static_cast<int>(fd), F_GETFL, 0);
    return flags >= 0 && ::fcntl(static_cast<int>(fd), F_SETFL, flags | O_NONBLOCK) == 0;
}

// Looks only at the id, so it can be asked after the object has been deleted.
bool alive(pj_ioqueue_t* q, uint64_t id)
{
    return q->socks.count(id) != 0;
}

void flush_pending(pj_activesock_t* a)
{
    while (!a->pending.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        ssize_t n = ::send(static_cast<int>(a->fd), a->pending.data(), a->pending.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        // The unsent tail moves to the front: if 400 of 1000 bytes are taken, 600 stay in order
        // for the next try.
        a->pending.erase(0, static_cast<size_t>(n));
    }
}

// Does one read and passes the result to the callback. Datagrams arrive one per call, with their
// sender. Stream bytes collect in the buffer, where the callback can leave an unfinished record at
// the end by setting the remainder.
void dispatch_read(pj_ioqueue_t* q, pj_activesock_t* a)
{
    const uint64_t id = a->id;
    if (a->type == SOCK_DGRAM) {
        sockaddr_in src{};
        socklen_t len = sizeof(src);
        ssize_t n = ::recvfrom(static_cast<int>(a->fd), a->buffer.data(), a->buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&src), &len);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        pj_status_t status = n < 0 ? pj_get_netos_error() : PJ_SUCCESS;
        // A receive error reaches the callback with size 0, and the socket goes on reading unless
        // the callback returns false. The stream path below stops on errors by itself.
        pj_bool_t more = a->cb.on_data_recvfrom
                             ? a->cb.on_data_recvfrom(a, a->buffer.data(), n < 0 ? 0 : static_cast<size_t>(n), &src,
                                                      static_cast<int>(len), status)
                             : PJ_TRUE;
        if (alive(q, id) && !more)
            a->reading = false;
        return;
    }
    // Appends behind the bytes kept from last time. There is always room, because used is kept
    // below the buffer size; a read of length 0 would return 0 and look like the end of the
    // stream.
    ssize_t n = ::recv(static_cast<int>(a->fd), a->buffer.data() + a->used, a->buffer.size() - a->used, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    pj_status_t status = PJ_SUCCESS;
    if (n < 0)
        status = pj_get_netos_error();
    else if (n == 0)
        status = PJ_EEOF;
    // The callback sees old and new bytes together: 30 kept plus 50 read makes 80. If it leaves a
    // remainder of 20, the last 20 move to the front and the next read starts at offset 20.
    pj_size_t size = a->used + (n > 0 ? static_cast<size_t>(n) : 0);
    pj_size_t remainder = 0;
    pj_bool_t more = a->cb.on_data_read ? a->cb.on_data_read(a, a->buffer.data(), size, status, &remainder) : PJ_TRUE;
    if (!alive(q, id))
        return;
    // After an end of stream or an error the socket would stay readable, so reading stops whatever
    // the callback returns; otherwise each poll would come back at once.
    if (!more || status != PJ_SUCCESS) {
        a->reading = false;
        return;
    }
    if (remainder > size)
        remainder = size;
    if (remainder > 0 && remainder < size)
        memmove(a->buffer.data(), a->buffer.data() + (size - remainder), remainder);
    a->used = remainder;
    if (a->used >= a->buffer.size())
        a->used = 0; // a full buffer the reader kept whole: start over rather than read nothing
}

void dispatch_accept(pj_ioqueue_t* q, pj_activesock_t* a)
{
    const uint64_t id = a->id;
    sockaddr_in src{};
    int len = sizeof(src);
    pj_sock_t fd = PJ_INVALID_SOCKET;
    // The waiting connection can vanish between poll and accept; a failure is skipped and the
    // listener stays armed.
    if (pj_sock_accept(a->fd, &fd, &src, &len) != PJ_SUCCESS)
        return;
    pj_bool_t more = PJ_TRUE;
    // The callback becomes the owner of the new descriptor. With no callback set, the connection
    // is closed at once.
    if (a->cb.on_accept_complete)
        more = a->cb.on_accept_complete(a, fd, &src, len);
    else
        pj_sock_close(fd);
    if (alive(q, id) && !more)
        a->accepting = false;
}

// Handles one socket's events. A pending connect comes first and uses up the turn, so data that
// arrived with it waits for the next poll.
void dispatch(pj_ioqueue_t* q, pj_activesock_t* a, short revents)
{
    const uint64_t id = a->id;
    if (a->connecting) {
        if (!(revents & (POLLOUT | POLLERR | POLLHUP)))
            return;
        int err = 0;
        int len = sizeof(err);
        if (pj_sock_getsockopt(a->fd, SOL_SOCKET, SO_ERROR, &err, &len) != PJ_SUCCESS)
            err = errno;
        // Cleared before the callback, which may close and delete this socket; nothing after the
        // call touches it.
        a->connecting = false;
        if (a->cb.on_connect_complete)
            a->cb.on_connect_complete(a, PJ_STATUS_FROM_OS(err));
        return;
    }
    if ((revents & POLLOUT) && !a->pending.empty())
        flush_pending(a);
    if (!alive(q, id))
        return;
    // Errors and hang-ups take the read path too, where recv turns them into a status for the
    // callback.
    if (revents & (POLLIN | POLLERR | POLLHUP)) {
        if (a->accepting)
            dispatch_accept(q, a);
        else if (a->reading)
            dispatch_read(q, a);
    }
}

} // namespace

pj_status_t pj_ioqueue_create(pj_pool_t* pool, pj_size_t max_fd, pj_ioqueue_t** ioqueue)
{
    void* mem = pj_pool_zalloc(pool, sizeof(pj_ioqueue_t));
    if (!mem)
        return PJ_ENOMEM;
    int wfd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wfd < 0)
        return pj_get_os_error();
    // The pool hands out raw zeroed bytes, and the map inside needs a real constructor call.
    auto* q = new (mem) pj_ioqueue_t();
    q->max_fd = max_fd;
    q->wake_fd = wfd;
    q->next_id = 1;
    // The lock has to be recursive, because callbacks run while it is held and call functions here
    // that take it again.
    pj_status_t status = pj_lock_create_recursive_mutex(pool, "ioqueue", &q->lock);
    if (status != PJ_SUCCESS) {
        ::close(wfd);
        return status;
    }
    *ioqueue = q;
    return PJ_SUCCESS;
}

// Makes the queue use the caller's lock, which must be recursive for the same reason as the
// built-in one. The swap itself takes no lock, so do it before other threads use the queue. The
// former lock isn't destroyed, and the last argument is ignored.
pj_status_t pj_ioqueue_set_lock(pj_ioqueue_t* ioqueue, pj_lock_t* lock, pj_bool_t)
{
    if (!ioqueue || !lock)
        return PJ_EINVAL;
    ioqueue->lock = lock;
    return PJ_SUCCESS;
}

// Takes a snapshot of the wanted events under the lock, waits without it, then dispatches under it
// again, so other threads can work during the wait. Returns the number of sockets dispatched, 0
// after a timeout, a signal or a bare wake-up, and a negative status on failure.
int pj_ioqueue_poll(pj_ioqueue_t* q, const pj_time_val* timeout)
{
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    pj_lock_acquire(q->lock);
    // Slot 0 is the wake descriptor, paired with id 0, which no socket has; the dispatch loop
    // therefore starts at 1.
    fds.push_back(pollfd{q->wake_fd, POLLIN, 0});
    ids.push_back(0);
    for (auto& [id, a] : q->socks) {
        short events = 0;
        if (a->connecting || !a->pending.empty())
            events |= POLLOUT;
        if (a->reading || a->accepting)
            events |= POLLIN;
        // poll reports errors and hang-ups even when no event is asked for, so an idle socket is
        // left out or it could make each poll return at once.
        if (!events)
            continue;
        fds.push_back(pollfd{static_cast<int>(a->fd), events, 0});
        ids.push_back(id);
    }
    pj_lock_release(q->lock);

    // 2 s and 250 ms become 2250; a null timeout gives -1, which waits without limit, while a
    // negative one is raised to 0.
    int ms = timeout ? static_cast<int>(timeout->sec * 1000 + timeout->msec) : -1;
    if (ms < 0 && timeout)
        ms = 0;
    int n = ::poll(fds.data(), fds.size(), ms);
    if (n < 0)
        return errno == EINTR ? 0 : -pj_get_netos_error();
    if (n == 0)
        return 0;
    int count = 0;
    if (fds[0].revents) {
        uint64_t v;
        // One read resets the eventfd counter, so several wake-ups since the last poll cost a
        // single turn.
        ssize_t r = ::read(q->wake_fd, &v, sizeof(v));
        (void)r;
    }
    pj_lock_acquire(q->lock);
    for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents)
            continue;
        // The socket may have been closed during the wait or by a callback earlier in this loop,
        // so it is looked up by id instead of through a saved pointer.
        auto it = q->socks.find(ids[i]);
        if (it == q->socks.end())
            continue;
        ++count;
        dispatch(q, it->second, fds[i].revents);
    }
    pj_lock_release(q->lock);
    return count;
}

// Registers a descriptor with nothing armed yet; a start function has to follow before reads,
// accepts or connects are reported. On success the descriptor is closed by pj_activesock_close,
// while on failure it stays open and belongs to the caller.
pj_status_t pj_activesock_create(pj_pool_t*, pj_sock_t sock, int sock_type, const pj_activesock_cfg*,
                                 pj_ioqueue_t* ioqueue, const pj_activesock_cb* cb, void* user_data,
                                 pj_activesock_t** p_asock)
{
    if (!ioqueue || !cb || sock < 0 || !p_asock)
        return PJ_EINVAL;
    if (!set_nonblocking(sock))
        return pj_get_os_error();
    pj_lock_acquire(ioqueue->lock);
    if (ioqueue->socks.size() >= ioqueue->max_fd) {
        pj_lock_release(ioqueue->lock);
        return PJ_ETOOMANY;
    }
    auto* a = new pj_activesock_t();
    a->id = ioqueue->next_id++;
    a->ioqueue = ioqueue;
    a->fd = sock;
    a->type = sock_type;
    a->user_data = user_data;
    // The callbacks are copied, so the caller's structure may go away after the call.
    a->cb = *cb;
    ioqueue->socks[a->id] = a;
    pj_lock_release(ioqueue->lock);
    *p_asock = a;
    return PJ_SUCCESS;
}

// Closes the descriptor and frees the object, dropping bytes not yet sent. The pointer is invalid
// afterwards, also for a callback that closes its own socket.
pj_status_t pj_activesock_close(pj_activesock_t* a)
{
    if (!a)
        return PJ_EINVAL;
    pj_ioqueue_t* q = a->ioqueue;
    pj_lock_acquire(q->lock);
    // Removal and deletion share one hold of the lock, so the poller finds either the whole socket
    // or none.
    q->socks.erase(a->id);
    pj_sock_close(a->fd);
    delete a;
    pj_lock_release(q->lock);
    return PJ_SUCCESS;
}

void* pj_activesock_get_user_data(pj_activesock_t* a)
{
    return a ? a->user_data : nullptr;
}

// PJ_EPENDING means that on_connect_complete will report the outcome. Any other status is an
// immediate failure, with no callback to follow.
pj_status_t pj_activesock_start_connect(pj_activesock_t* a, pj_pool_t*, const void* remaddr, int addr_len)
{
    pj_status_t status = pj_sock_connect(a->fd, remaddr, addr_len);
    // A connect that succeeds at once is treated like a pending one: the socket is already
    // writable, so the next poll runs the callback and callers have one path to handle.
    if (status != PJ_SUCCESS && status != PJ_STATUS_FROM_OS(EINPROGRESS))
        return status;
    pj_lock_acquire(a->ioqueue->lock);
    a->connecting = true;
    pj_lock_release(a->ioqueue->lock);
    wake(a->ioqueue);
    return PJ_EPENDING;
}

static pj_status_t start_reading(pj_activesock_t* a, unsigned buff_size)
{
    // An empty buffer would make each stream read return 0, which counts as the end of the stream.
    if (buff_size == 0)
        return PJ_EINVAL;
    pj_lock_acquire(a->ioqueue->lock);
    a->buffer.assign(buff_size, 0);
    // Starting again discards a partial record kept from earlier reads.
    a->used = 0;
    a->reading = true;
    pj_lock_release(a->ioqueue->lock);
    wake(a->ioqueue);
    return PJ_SUCCESS;
}

pj_status_t pj_activesock_start_read(pj_activesock_t* a, pj_pool_t*, unsigned buff_size, pj_uint32_t)
{
    return start_reading(a, buff_size);
}

// Same as pj_activesock_start_read: the socket type given at creation, not the function called,
// decides which read callback runs.
pj_status_t pj_activesock_start_recvfrom(pj_activesock_t* a, pj_pool_t*, unsigned buff_size, pj_uint32_t)
{
    return start_reading(a, buff_size);
}

// Only arms the accepting side; the descriptor must already be listening.
pj_status_t pj_activesock_start_accept(pj_activesock_t* a, pj_pool_t*)
{
    pj_lock_acquire(a->ioqueue->lock);
    a->accepting = true;
    pj_lock_release(a->ioqueue->lock);
    wake(a->ioqueue);
    return PJ_SUCCESS;
}

// Sends what the socket takes now and queues a copy of the rest. PJ_SUCCESS means it all went out,
// PJ_EPENDING that some bytes wait for the poller; in both cases the caller may reuse its data.
pj_status_t pj_activesock_send(pj_activesock_t* a, pj_ioqueue_op_key_t*, const void* data, pj_ssize_t* size,
                               unsigned flags)
{
    if (!a || !data || !size || *size < 0)
        return PJ_EINVAL;
    pj_lock_acquire(a->ioqueue->lock);
    pj_status_t status = PJ_SUCCESS;
    const pj_size_t room = PJ_ACTIVESOCK_MAX_PENDING - a->pending.size();
    // With older bytes still waiting, new ones must go behind them, since a direct send would
    // overtake them. They are queued whole or refused whole with ENOBUFS.
    if (!a->pending.empty()) {
        if (static_cast<pj_size_t>(*size) > room) {
            status = PJ_STATUS_FROM_OS(ENOBUFS);
        } else {
            a->pending.append(static_cast<const char*>(data), static_cast<size_t>(*size));
            status = PJ_EPENDING;
        }
    } else {
        pj_ssize_t n = *size;
        status = pj_sock_send(a->fd, data, &n, flags);
        // A full socket buffer isn't an error here: it counts as 0 bytes sent, so the whole block
        // goes to the queue.
        if (status == PJ_STATUS_FROM_OS(EAGAIN) || status == PJ_STATUS_FROM_OS(EWOULDBLOCK)) {
            n = 0;
            status = PJ_SUCCESS;
        }
        if (status == PJ_SUCCESS && n < *size) {
            if (static_cast<pj_size_t>(*size - n) > room) {
                status = PJ_STATUS_FROM_OS(ENOBUFS);
            } else {
                // If 300 of 1000 bytes were sent, the other 700 are stored, and the poller starts
                // waiting for the socket to become writable.
                a->pending.assign(static_cast<const char*>(data) + n, static_cast<size_t>(*size - n));
                status = PJ_EPENDING;
            }
        }
    }
    pj_lock_release(a->ioqueue->lock);
    if (status == PJ_EPENDING)
        wake(a->ioqueue);
    return status;
}

pj_size_t pj_activesock_get_pending(pj_activesock_t* a)
{
    if (!a)
        return 0;
    pj_lock_acquire(a->ioqueue->lock);
    pj_size_t n = a->pending.size();
    pj_lock_release(a->ioqueue->lock);
    return n;
}

// Sends directly, without the lock or the pending queue, so a full socket buffer comes back as an
// error and nothing is retried. On success the size is set to the bytes sent.
pj_status_t pj_activesock_sendto(pj_activesock_t* a, pj_ioqueue_op_key_t*, const void* data, pj_ssize_t* size,
                                 unsigned flags, const void* addr, int addr_len)
{
    if (!a || !data || !size)
        return PJ_EINVAL;
    ssize_t n = ::sendto(static_cast<int>(a->fd), data, static_cast<size_t>(*size), static_cast<int>(flags),
                         static_cast<const sockaddr*>(addr), static_cast<socklen_t>(addr_len));
    if (n < 0)
        return pj_get_netos_error();
    *size = n;
    return PJ_SUCCESS;
}
