// The hole-punching race.

#include "nat2/pj2/nat_trav.h"

#include "nat2/pj2/connecter.h"

#include <fcntl.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#undef THIS_FILE  // each file names itself in the log
#define THIS_FILE "nat2/pj2/nat_trav"

namespace {

// Resets the descriptor to the invalid value after closing, so calling it again on the same field
// does nothing.
void close_fd(pj_sock_t* fd)
{
    if (*fd != PJ_INVALID_SOCKET) {
        pj_sock_close(*fd);
        *fd = PJ_INVALID_SOCKET;
    }
}

// A connect that has finished: 0 connected, else its error.
int pending_error(pj_sock_t fd)
{
    int err = 0;
    int len = sizeof(err);
    // If the query itself fails, the result is still non-zero, so a socket whose state can't be
    // read never counts as connected.
    if (pj_sock_getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != PJ_SUCCESS)
        return errno ? errno : EINVAL;
    return err;
}

long long elapsed_ms(const pj_time_val& since)
{
    pj_time_val now;
    pj_gettickcount(&now);
    PJ_TIME_VAL_SUB(now, since);
    return PJ_TIME_VAL_MSEC(now);
}

// Body of a race thread: waits out the start offset, runs the race, hands a winner to the client's
// callback and then frees the trav. From a successful nat_trav_start_thread on, the trav belongs
// to this thread. A race without a winner only clears the link's pointer and makes no callback.
int nat_trav_thread(void* arg)
{
    auto* trav = static_cast<nat_trav_t*>(arg);
    pj_thread_destroy(trav->thread); // detached: nobody joins a race
    printf("TRAV WILL BE START AFTER %d:%d\n", static_cast<int>(trav->start_sec), static_cast<int>(trav->start_msec));
    long long wait = trav->start_sec * 1000 + trav->start_msec;
    if (wait < 0)
        wait = 0;
    // The offset is clamped to 0..max_wait_ms: with the default of 500, an offset of 1 s 200 ms
    // (1200) waits 500 ms and a negative one starts at once.
    if (wait > trav->max_wait_ms)
        wait = trav->max_wait_ms;
    pj_thread_sleep(static_cast<unsigned>(wait));
    // Mode 2 adds its pause after the clamp, so with the defaults such a race can start up to 700
    // ms after the thread does.
    if (trav->mode == 2)
        pj_thread_sleep(200);
    trav->winner = nat_trav_statr(trav);

    // Reported under the client's lock: a link whose time limit went first is
    // gone, and a descriptor that wins that late is closed.
    xstun_client_t* client = trav->client;
    pj_lock_acquire(client->lock);
    connecter* link = trav->link;
    // The trav is freed below, so the link has to forget it while the lock is still held. It also
    // means the callback sees a link with no race running.
    if (link)
        link->trav = nullptr;
    if (trav->winner != PJ_INVALID_SOCKET) {
        printf("---------------------------------------OK OK OK\n");
        if (link) {
            // The callback runs with the client's lock held and takes over the descriptor;
            // nat_trav_destory skips the winner and won't close it.
            client->cb(link, trav->winner, TRAV_CONNECTED, client->user_data);
        } else {
            PJ_LOG(3, (THIS_FILE, "%-4d: race won after its link ended, closed\n ", __LINE__));
            // The winner field keeps its value here, so nat_trav_destory passes over this
            // descriptor and doesn't close it a second time.
            pj_sock_close(trav->winner);
        }
    }
    pj_lock_release(client->lock);
    nat_trav_destory(trav);
    pj_lock_acquire(client->lock);
    // Lowered only after the trav is destroyed, because its pool came from the client's factory:
    // while races is above zero, a race may still be using the client.
    client->races--;
    pj_lock_release(client->lock);
    return 0;
}

} // namespace

int _jsocket_set_nonblocking(pj_sock_t sock)
{
    // Reads the current flags first, so that setting O_NONBLOCK keeps the others.
    int flags = fcntl(static_cast<int>(sock), F_GETFL, 0);
    if (flags < 0)
        return -1;
    if (fcntl(static_cast<int>(sock), F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    return 0;
}

int _jsocket_set_reuseport(pj_sock_t sock, int on)
{
    return pj_sock_setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on)) == PJ_SUCCESS ? 0 : -1;
}

int _jsocket_set_nodelay(pj_sock_t sock, int on)
{
    // Only the value 1 turns the option on; any other number, 2 included, turns it off.
    int v = on == 1 ? 1 : 0;
    return pj_sock_setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &v, sizeof(v)) == PJ_SUCCESS ? 0 : -1;
}

// Opens a TCP socket for the race. With a local address it is bound there, which lets the listener
// and the predicted connects share one port; with null, as for the UPnP connect, the system picks
// the port when it connects. Returns PJ_INVALID_SOCKET on failure, with nothing left open.
pj_sock_t trv_socket_tcp(const pj_sockaddr_in* local)
{
    pj_sock_t fd;
    pj_status_t status = pj_sock_socket(pj_AF_INET(), pj_SOCK_STREAM(), 0, &fd);
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (THIS_FILE, "trv_socket_tcp,%-4d: func pj_sock_socket  err.%s\n ", __LINE__, pj_err_text(status)));
        return PJ_INVALID_SOCKET;
    }
    if (local) {
        // Both reuse options have to be set before the bind: up to four sockets of one race bind
        // the same address and port, and without them the later binds would be refused.
        _jsocket_set_reuseport(fd, 1);
        int on = 1;
        pj_sock_setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        status = pj_sock_bind(fd, local, sizeof(*local));
        if (status != PJ_SUCCESS) {
            PJ_LOG(3, (THIS_FILE, "%-4d: func pj_sock_bind err:%s ", __LINE__, pj_err_text(status)));
            pj_sock_close(fd);
            return PJ_INVALID_SOCKET;
        }
        _jsocket_set_nodelay(fd, 1);
    }
    if (_jsocket_set_nonblocking(fd) != 0) {
        PJ_LOG(3, (THIS_FILE, "%-4d: func _jsocket_set_nonblocking err ", __LINE__));
        if (!local) {
            // A blocking socket would stall the race in connect: leave it out.
            pj_sock_close(fd);
            return PJ_INVALID_SOCKET;
        }
    }
    return fd;
}

// Folds the outcome into three values: PJ_SUCCESS, PJ_EPENDING for a would-block error, and -1 for
// the rest. nat_trav_statr keeps the socket on the first two and closes it on -1.
pj_status_t trv_sock_listen(pj_sock_t sock)
{
    if (sock == PJ_INVALID_SOCKET)
        return -1;
    pj_status_t status = pj_sock_listen(sock, 10);
    if (status == PJ_SUCCESS)
        return PJ_SUCCESS;
    if (status == PJ_STATUS_FROM_OS(EWOULDBLOCK) || status == PJ_STATUS_FROM_OS(EAGAIN))
        return PJ_EPENDING;
    PJ_LOG(3, (THIS_FILE, "trv_sock_connect,%-4d: func pj_sock_listen  err.%s\n ", __LINE__, pj_err_text(status)));
    return -1;
}

// Starts a non-blocking connect. PJ_EPENDING is the usual result and means the handshake is under
// way; its outcome is read later with pending_error. An invalid socket gives -1, so callers may
// pass one that failed to open.
pj_status_t trv_sock_connect(pj_sock_t sock, const char* ip, int ip_len, pj_uint16_t port)
{
    if (sock == PJ_INVALID_SOCKET)
        return -1;
    pj_sockaddr_in addr;
    // The address is passed with its length, so it needs no terminating zero.
    pj_str_t text{const_cast<char*>(ip), ip_len};
    pj_status_t status = pj_sockaddr_in_init(&addr, &text, port);
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (THIS_FILE, "trv_sock_connect,%-4d: func pj_sockaddr_init  err.%s\n ", __LINE__,
                   pj_err_text(status)));
        return -1;
    }
    status = pj_sock_connect(sock, &addr, sizeof(addr));
    if (status == PJ_SUCCESS)
        return PJ_SUCCESS;
    if (status == PJ_STATUS_FROM_OS(EINPROGRESS) || status == PJ_STATUS_FROM_OS(EWOULDBLOCK))
        return PJ_EPENDING;
    PJ_LOG(3, (THIS_FILE, "trv_sock_connect,%-4d: func pj_sock_connect  err.%s\n ", __LINE__, pj_err_text(status)));
    return -1;
}

int nat_trav_targets(pj_int16_t delta, pj_uint16_t predict_port, pj_uint16_t ports[NAT_TRAV_CONNECTS])
{
    if (delta > 1)
        delta = 1;
    int count = delta == 0 ? 1 : NAT_TRAV_CONNECTS;
    // From port 40000, a delta of 1 or 4 gives 40001, 40002 and 40003, and a delta of -2 gives
    // 39998, 39996 and 39994, since negative deltas aren't capped. A delta of 0 gives 40000 alone.
    for (int i = 0; i < count; ++i)
        ports[i] = static_cast<pj_uint16_t>(predict_port + delta * (i + 1));
    return count;
}

// Prepares a race without starting it: the sockets are opened and bound here, while listening and
// connecting wait for nat_trav_statr. Returns null without a local address or memory. A socket
// that can't be opened stays invalid and the race goes on with the others. The mode and start
// offset remain zero unless set before the thread starts.
nat_trav_t* nat_trav_new(xstun_client_t* client, const xstun_peer_info* peer, const pj_sockaddr_in* local,
                         connecter* link)
{
    if (!local)
        return nullptr;
    pj_pool_t* pool = pj_pool_create(&client->cp.factory, "connecter%p", 4096, 1024, nullptr);
    if (!pool)
        return nullptr;
    auto* trav = PJ_POOL_ZALLOC_T(pool, nat_trav_t);
    if (!trav) {
        pj_pool_release(pool);
        return nullptr;
    }
    // The zeroed memory would otherwise read as descriptor 0, which is a valid one, and the
    // cleanup would close it.
    for (pj_sock_t& s : trav->sock)
        s = PJ_INVALID_SOCKET;
    trav->upnp_sock = trav->spare_sock = trav->listen_sock = trav->accept_sock = PJ_INVALID_SOCKET;
    trav->winner = PJ_INVALID_SOCKET;
    nat_trav_times times;
    nat_trav_times_defaults(&times);
    trav->budget_ms = times.budget_ms;
    trav->max_wait_ms = times.max_wait_ms;
    trav->step_ms = times.step_ms;

    trav->listen_sock = trv_socket_tcp(local);
    // Must agree with the count nat_trav_targets returns for the same delta, since nat_trav_statr
    // pairs sock[i] with ports[i].
    int count = peer->predict_delta != 0 ? NAT_TRAV_CONNECTS : 1;
    for (int i = 0; i < count; ++i)
        trav->sock[i] = trv_socket_tcp(local);
    if (peer->upnp.port != 0)
        trav->upnp_sock = trv_socket_tcp(nullptr);

    trav->client = client;
    trav->peer = *peer;
    trav->pool = pool;
    trav->link = link;
    // Copies the whole fixed-size field without a terminator, so it is not to be used as a C
    // string. Without a link it stays all zero bytes.
    if (link)
        memcpy(trav->sn, link->sn, sizeof(trav->sn));
    return trav;
}

void nat_trav_times_defaults(nat_trav_times* times)
{
    times->budget_ms = 5000;
    times->max_wait_ms = 500;
    times->step_ms = 100;
}

pj_status_t nat_trav_start_thread(nat_trav_t* trav)
{
    xstun_client_t* client = trav->client;
    pj_lock_acquire(client->lock);
    // Counted before the thread exists, because a short race could otherwise lower the counter
    // before it was raised.
    client->races++;
    pj_lock_release(client->lock);
    pj_status_t status = pj_thread_create(trav->pool, "nat_trav_thread", &nat_trav_thread, trav, 0, 0, &trav->thread);
    if (status != PJ_SUCCESS) {
        PJ_LOG(1, ("nat_trav", "%s:%s", "fail", pj_err_text(status)));
        // No thread will run, so the count is taken back here. The trav is not freed on this path
        // and remains the caller's.
        pj_lock_acquire(client->lock);
        client->races--;
        pj_lock_release(client->lock);
    }
    return status;
}

// Runs the race on the calling thread and returns the winning descriptor, or PJ_INVALID_SOCKET
// when time or sockets run out. It leaves the losing sockets open for nat_trav_destory, which
// needs the winner field set to know which one to spare.
pj_sock_t nat_trav_statr(nat_trav_t* trav)
{
    long long budget = trav->budget_ms;
    printf("START\xA1\xA1NAT TRAV!!!!!!!!!!!!\n");

    pj_status_t status = trv_sock_listen(trav->listen_sock);
    // Losing the listener doesn't end the race; the outgoing connects can still win.
    if (status != PJ_SUCCESS && status != PJ_EPENDING)
        close_fd(&trav->listen_sock);

    const xstun_peer_info& peer = trav->peer;
    pj_uint16_t ports[NAT_TRAV_CONNECTS];
    int count = nat_trav_targets(peer.predict_delta, peer.predict.port, ports);
    for (int i = 0; i < count; ++i) {
        // These pauses come before the select loop and aren't charged to the budget: three
        // connects at the default step add 300 ms.
        if (trav->mode == 1)
            pj_thread_sleep(static_cast<unsigned>(trav->step_ms));
        status = trv_sock_connect(trav->sock[i], peer.predict.ip, peer.predict.ip_len, ports[i]);
        if (status != PJ_SUCCESS && status != PJ_EPENDING)
            close_fd(&trav->sock[i]);
    }
    if (peer.upnp.port != 0) {
        status = trv_sock_connect(trav->upnp_sock, peer.upnp.ip, peer.upnp.ip_len, peer.upnp.port);
        printf("______________upnp connect %.*s:%d status=%d\n", peer.upnp.ip_len, peer.upnp.ip, peer.upnp.port,
               status);
        if (status != PJ_SUCCESS && status != PJ_EPENDING)
            close_fd(&trav->upnp_sock);
    }

    for (;;) {
        // select overwrites the sets with its results, so they are rebuilt from the sockets still
        // open on each turn.
        pj_fd_set_t rset, wset;
        PJ_FD_ZERO(&rset);
        PJ_FD_ZERO(&wset);
        int nfds = 0;
        auto add = [&nfds](pj_sock_t fd, pj_fd_set_t* set) {
            if (fd == PJ_INVALID_SOCKET || fd >= FD_SETSIZE)
                return;
            PJ_FD_SET(fd, set);
            // select wants the highest descriptor plus one. It stays 0 if nothing was added, which
            // ends the race below instead of sleeping through the budget.
            if (fd + 1 > nfds)
                nfds = static_cast<int>(fd) + 1;
        };
        add(trav->listen_sock, &rset);
        add(trav->upnp_sock, &wset);
        for (pj_sock_t fd : trav->sock)
            add(fd, &wset);
        if (nfds == 0) {
            PJ_LOG(3, (THIS_FILE, "%-4d: func nat_trav_statr no socket left,stop trav\n ", __LINE__));
            return PJ_INVALID_SOCKET;
        }

        pj_time_val started;
        pj_gettickcount(&started);
        // Only the remaining budget is waited for: 3750 ms becomes 3 s and 750 ms.
        pj_time_val timeout{static_cast<long>(budget / 1000), static_cast<long>(budget % 1000)};
        int n = pj_sock_select(nfds, &rset, &wset, nullptr, &timeout);
        if (n == 0) {
            PJ_LOG(3, (THIS_FILE, "%-4d: func nat_trav_statr pj_sock_select timeout,stop trav\n ", __LINE__));
            return PJ_INVALID_SOCKET;
        }
        if (n < 0) {
            PJ_LOG(3, (THIS_FILE, "%-4d: func nat_trav_statr pj_sock_select error,stop trav\n ", __LINE__));
            return PJ_INVALID_SOCKET;
        }
        // When several sockets are ready at once, the order of these checks decides: an accepted
        // connection first, then UPnP, then the predicted ports from index 0 up.
        if (trav->listen_sock != PJ_INVALID_SOCKET && PJ_FD_ISSET(trav->listen_sock, &rset)) {
            if (pj_sock_accept(trav->listen_sock, &trav->accept_sock, nullptr, nullptr) == PJ_SUCCESS) {
                PJ_LOG(2, (THIS_FILE, "%-4d: TRAV OK!!!,TRV SOCKET ACCEPTED\n ", __LINE__));
                // On Linux an accepted socket doesn't inherit O_NONBLOCK from its listener.
                _jsocket_set_nonblocking(trav->accept_sock);
                return trav->accept_sock;
            }
        }
        if (trav->upnp_sock != PJ_INVALID_SOCKET && PJ_FD_ISSET(trav->upnp_sock, &wset)) {
            if (pending_error(trav->upnp_sock) == 0) {
                PJ_LOG(2, (THIS_FILE, "%-4d: TRAV OK!!!,UPNP SOCKET CONNECTED\n ", __LINE__));
                pj_ssize_t len = XSTUN_SN_MAX;
                status = pj_sock_send(trav->upnp_sock, trav->sn, &len, 0);
                // The UPnP path wins only once the whole serial-number field has gone out in one
                // send. A short send reports success, so it is logged as PJ_EUNKNOWN and the
                // socket is dropped.
                if (status == PJ_SUCCESS && len == XSTUN_SN_MAX)
                    return trav->upnp_sock;
                PJ_LOG(1, ("trav", "%s:%s", "pj_sock_send fail", pj_err_text(status == PJ_SUCCESS ? PJ_EUNKNOWN : status)));
            }
            // A refused connect stays writable: drop it rather than spin on it.
            close_fd(&trav->upnp_sock);
        }
        for (int i = 0; i < NAT_TRAV_CONNECTS; ++i) {
            pj_sock_t fd = trav->sock[i];
            if (fd == PJ_INVALID_SOCKET || !PJ_FD_ISSET(fd, &wset))
                continue;
            // Writable only means that the connect has finished; the socket error tells a
            // connection from a refusal.
            if (pending_error(fd) == 0) {
                PJ_LOG(2, (THIS_FILE, "%-4d: TRAV OK!!!,TRV SOCKET CONNECTED[%d]\n ", __LINE__, i));
                return fd;
            }
            close_fd(&trav->sock[i]);
        }
        // Failed connects use up the same budget: a refusal after 1200 ms of 5000 leaves 3800 for
        // the next turn.
        budget -= elapsed_ms(started);
        if (budget <= 0) {
            trav->winner = PJ_INVALID_SOCKET;
            return PJ_INVALID_SOCKET;
        }
    }
}

// Closes the sockets of the race except the winner, then frees the trav. The winner field must be
// final by now, and the pointer is dead afterwards.
void nat_trav_destory(nat_trav_t* trav)
{
    PJ_LOG(3, (THIS_FILE, "%-4d: nat_trav_destory.\n ", __LINE__));
    // Lists the connect sockets one by one, so a larger NAT_TRAV_CONNECTS needs more entries here.
    pj_sock_t* fds[] = {&trav->spare_sock, &trav->upnp_sock, &trav->sock[0], &trav->sock[1], &trav->sock[2],
                        &trav->listen_sock};
    for (pj_sock_t* fd : fds)
        if (*fd != trav->winner)
            close_fd(fd);
    if (trav->accept_sock != trav->winner)
        close_fd(&trav->accept_sock);
    // The trav itself lives in this pool, so the release has to come last.
    pj_pool_release(trav->pool);
}
