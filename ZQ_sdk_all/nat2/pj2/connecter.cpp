// The control link and the report link to the NAT server.

#include "nat2/pj2/connecter.h"

#include "nat2/pj2/nat_trav.h"
#include "nat2/pj2/upnp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Sender names for the log. The report link logs under CTRLING_FILE too.
#define CTRLING_FILE "nat2/pj2/ctrling"
#define CONNECTER_FILE "nat2/pj2/session_connecter"

namespace {

// Delay from the first REGISTER answer to the first keep-alive; later ones follow at the link's
// own interval, which starts out as the value below.
constexpr int k_keepalive_first_ms = 500;
constexpr int k_keepalive_ms = 10000;

pj_time_val ms_to_time(long ms)
{
    // For example, 10500 ms becomes 10 s and 500 ms.
    pj_time_val t{ms / 1000, ms % 1000};
    return t;
}

// May be called repeatedly: the fields are reset, so a second call does nothing. An active socket
// owns its descriptor, so only one of the two is closed here. The link's timers are left as they
// are.
void close_socket(connecter* link)
{
    if (link->asock) {
        pj_activesock_close(link->asock); // closes the descriptor too
        link->asock = nullptr;
        link->fd = PJ_INVALID_SOCKET;
    } else if (link->fd != PJ_INVALID_SOCKET) {
        pj_sock_close(link->fd);
        link->fd = PJ_INVALID_SOCKET;
    }
}

// Ends a link without a connection, hence the descriptor of -1. The client's callback destroys the
// link, so callers return at once and do not touch it afterwards.
void report(connecter* link, trav_status_t status)
{
    xstun_client_report(link->client, link, -1, status);
}

pj_status_t send_msg(connecter* link, const xstun_msg* msg)
{
    // Records have a fixed size and are sent whole. Callers accept PJ_EPENDING as well as
    // PJ_SUCCESS, since a queued record still goes out later.
    pj_ssize_t size = sizeof(*msg);
    if (link->sock_type == SOCK_DGRAM)
        return pj_activesock_sendto(link->asock, nullptr, msg, &size, 0, &link->remote, sizeof(link->remote));
    // A server that does not read fails the send past the socket's bound.
    pj_status_t status = pj_activesock_send(link->asock, nullptr, msg, &size, 0);
    if (status == PJ_EPENDING) {
        // Keeps the largest amount seen waiting on this link, not the current one.
        pj_size_t pending = pj_activesock_get_pending(link->asock);
        if (pending > link->send_peak)
            link->send_peak = pending;
    }
    return status;
}

pj_bool_t ctrling_on_connect_complete(pj_activesock_t* asock, pj_status_t status);
pj_bool_t ctrling_on_data_read(pj_activesock_t* asock, void* data, pj_size_t size, pj_status_t status,
                               pj_size_t* remainder);
pj_bool_t ctrling_on_data_recvfrom(pj_activesock_t* asock, void* data, pj_size_t size, const void* src_addr,
                                   int addr_len, pj_status_t status);
void ctrling_on_timeout(pj_timer_heap_t* ht, pj_timer_entry* entry);
void ctrling_timer_callback(pj_timer_heap_t* ht, pj_timer_entry* entry);

pj_bool_t report_on_connect_complete(pj_activesock_t* asock, pj_status_t status);
pj_bool_t report_on_data_read(pj_activesock_t* asock, void* data, pj_size_t size, pj_status_t status,
                              pj_size_t* remainder);
void report_on_timeout(pj_timer_heap_t* ht, pj_timer_entry* entry);

// The time limit, checked by the link itself on every read: a server that
// keeps the socket full ends the link at its limit even when the timer runs
// late.
bool past_time_limit(const connecter* link)
{
    // A zero deadline means no limit. Only ctrling_connect sets one, so a report link depends on
    // its timer alone.
    if (link->deadline.sec == 0 && link->deadline.msec == 0)
        return false;
    pj_time_val now;
    pj_gettickcount(&now);
    // Reaching the limit exactly counts as past it: with a start at tick 100700 ms and a limit of
    // 10000 ms, a read at 110700 ms ends the link.
    return PJ_TIME_VAL_MSEC(now) >= PJ_TIME_VAL_MSEC(link->deadline);
}

void end_at_time_limit(connecter* link)
{
    // The timer is cancelled first so that ctrling_on_timeout cannot report the same link a second
    // time. The socket is closed before the report, because the link may be gone after it.
    pj_timer_heap_cancel(link->client->timer_heap, &link->timer);
    close_socket(link);
    report(link, TRAV_TIMEOUT);
}

// Records of one kind are logged once per link; a server that repeats them
// (a flood, or the answer to every keep-alive) costs no line per copy.
bool first_of_kind(connecter* link, int result)
{
    unsigned bit;
    switch (result) {
    case XSTUN_DECODE_PINGPONG: bit = 0; break;
    case XSTUN_DECODE_REGISTER: bit = 1; break;
    case XSTUN_DECODE_CTRLING_INFO: bit = 2; break;
    case XSTUN_DECODE_PREDICT: bit = 3; break; // a repeated answer
    // Needs the relay results to be consecutive from XSTUN_DECODE_RELAY_AUTH: that one gets bit 4,
    // the next value bit 5, and so on. Results outside the kinds handled here must not be passed
    // in.
    default: bit = 4 + static_cast<unsigned>(result - XSTUN_DECODE_RELAY_AUTH); break; // the RELAYSERV acks
    }
    if (link->logged & (1u << bit)) {
        // Counted here and written as one total when connecter_destroy runs.
        link->unlogged++;
        return false;
    }
    link->logged |= 1u << bit;
    return true;
}

// Sets both the stream and the datagram handler, so one set serves either socket type, for the
// first connection as well as the second.
pj_activesock_cb ctrling_callbacks()
{
    pj_activesock_cb cb{};
    cb.on_connect_complete = &ctrling_on_connect_complete;
    cb.on_data_read = &ctrling_on_data_read;
    cb.on_data_recvfrom = &ctrling_on_data_recvfrom;
    return cb;
}

// Arms an entry of the link; false when the heap refuses it.
bool arm(connecter* link, pj_timer_entry* entry, long ms)
{
    // An entry can wait in the heap only once, so a pending one is removed first. Arming again
    // therefore restarts the delay.
    pj_timer_heap_cancel(link->client->timer_heap, entry);
    pj_time_val delay = ms_to_time(ms);
    return pj_timer_heap_schedule(link->client->timer_heap, entry, &delay) == PJ_SUCCESS;
}

// ---- control link

pj_bool_t ctrling_on_connect_complete(pj_activesock_t* asock, pj_status_t status)
{
    // Runs for both connections of a control link, so each of them sends its own PREDICT request.
    // What happens with the answer depends on link->phase in ctrling_hand_msg.
    auto* link = static_cast<connecter*>(pj_activesock_get_user_data(asock));
    if (status == PJ_EPENDING)
        return PJ_TRUE;
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (CTRLING_FILE, "%-4d: func ctrling_on_connect_complete err: %s", __LINE__, pj_err_text(status)));
        report(link, TRAV_LINK_FAILED);
        return PJ_FALSE;
    }
    // Ticks, compared with start_time in send_notify to get the connect time. The second
    // connection overwrites the value of the first.
    pj_gettickcount(&link->connected_time);
    xstun_msg msg;
    if (xstun_create_msg_request_predict(&msg, link->sn, static_cast<int>(strlen(link->sn))) != 0) {
        PJ_LOG(3, (CTRLING_FILE, "%-4d: func xstun_create_msg_request_predict err: %s", __LINE__,
                   pj_err_text(PJ_EINVAL)));
        report(link, TRAV_LINK_FAILED);
        return PJ_FALSE;
    }
    xstun_attr time_attr;
    // The attribute takes wall-clock time, unlike the tick count stored above, which only serves
    // for differences.
    pj_time_val now;
    pj_gettimeofday(&now);
    xstun_make_time_attr(&time_attr, &now);
    xstun_msg_add_attr(&msg, &time_attr);
    status = send_msg(link, &msg);
    if (status != PJ_SUCCESS && status != PJ_EPENDING) {
        PJ_LOG(3, (CTRLING_FILE, "%-4d: func pj_activesock_send err: %s", __LINE__, pj_err_text(status)));
        report(link, TRAV_LINK_FAILED);
        return PJ_FALSE;
    }
    // Reading starts only after the request has been sent or queued. The buffer holds one record,
    // for a stream as for a datagram.
    status = link->sock_type == SOCK_DGRAM ? pj_activesock_start_recvfrom(asock, link->pool, XSTUN_MSG_SIZE, 0)
                                           : pj_activesock_start_read(asock, link->pool, XSTUN_MSG_SIZE, 0);
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (CTRLING_FILE, "%-4d: func pj_activesock_start_recvfrom err: %s", __LINE__, pj_err_text(status)));
        report(link, TRAV_LINK_FAILED);
        return PJ_FALSE;
    }
    return PJ_TRUE;
}

pj_bool_t ctrling_on_data_read(pj_activesock_t* asock, void* data, pj_size_t size, pj_status_t status,
                               pj_size_t* remainder)
{
    auto* link = static_cast<connecter*>(pj_activesock_get_user_data(asock));
    // Checked before the status and the data, so a record that arrives after the limit is not
    // handled.
    if (past_time_limit(link)) {
        end_at_time_limit(link);
        return PJ_FALSE;
    }
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (CTRLING_FILE, "ctrling_on_data_read status != PJ_SUSSECS,%d\n", status));
        report(link, TRAV_LINK_FAILED);
        return PJ_FALSE;
    }
    const auto* bytes = static_cast<const pj_uint8_t*>(data);
    // A stream may split records. If fewer than XSTUN_MSG_SIZE bytes have come, whole is 0, the
    // loop is skipped and all bytes become the remainder, which PJLIB keeps in the buffer and puts
    // in front of the next read.
    pj_size_t whole = size / XSTUN_MSG_SIZE;
    for (pj_size_t i = 0; i < whole; ++i) {
        // Decoded from a copy on the stack: handling a record can close the socket or release the
        // pool, and the read buffer goes with them.
        xstun_msg msg;
        memcpy(&msg, bytes + i * XSTUN_MSG_SIZE, sizeof(msg));
        if (!ctrling_hand_msg(&msg, link))
            return PJ_FALSE; // the link may be gone
    }
    *remainder = size % XSTUN_MSG_SIZE;
    return PJ_TRUE;
}

pj_bool_t ctrling_on_data_recvfrom(pj_activesock_t* asock, void* data, pj_size_t size, const void*, int,
                                   pj_status_t status)
{
    auto* link = static_cast<connecter*>(pj_activesock_get_user_data(asock));
    if (past_time_limit(link)) {
        end_at_time_limit(link);
        return PJ_FALSE;
    }
    // A datagram carries one record and cannot be completed by a later one, so a short one ends
    // the link instead of leaving a remainder.
    if (status != PJ_SUCCESS || size < XSTUN_MSG_SIZE) {
        PJ_LOG(3, (CTRLING_FILE, "recv size < sizeof(xstun_msg) fail\n"));
        report(link, TRAV_LINK_FAILED);
        return PJ_FALSE;
    }
    xstun_msg msg;
    memcpy(&msg, data, sizeof(msg));
    return ctrling_hand_msg(&msg, link);
}

void ctrling_on_timeout(pj_timer_heap_t*, pj_timer_entry* entry)
{
    // The heap has already removed an entry when it calls back, so there is nothing to cancel. The
    // socket is closed first because the link may not outlive the report.
    auto* link = static_cast<connecter*>(entry->user_data);
    close_socket(link);
    report(link, TRAV_TIMEOUT);
}

void ctrling_timer_callback(pj_timer_heap_t*, pj_timer_entry* entry)
{
    auto* link = static_cast<connecter*>(entry->user_data);
    // Armed again before anything is sent: a failed send may end in a report that destroys the
    // link, and the entry lives inside the link. If arming fails, this keep-alive still goes out
    // but no other follows.
    if (!arm(link, &link->keepalive, link->keepalive_ms))
        PJ_LOG(3, (CTRLING_FILE, "%-4d: keep-alive timer not armed", __LINE__));
    xstun_msg msg;
    bool failed = false;
    if (xstun_creagte_msg_request_pingpong(&msg, link->sn, static_cast<int>(strlen(link->sn))) != 0) {
        PJ_LOG(3, (CTRLING_FILE, "%-4d: func xturn_create_msg_request_alloc err: %s", __LINE__,
                   pj_err_text(PJ_EINVAL)));
        failed = true;
    } else if (!link->asock) {
        failed = true;
    } else {
        pj_status_t status = send_msg(link, &msg);
        if (status != PJ_SUCCESS && status != PJ_EPENDING) {
            PJ_LOG(3, (CTRLING_FILE, "%-4d: func pj_activesock_send err: %s", __LINE__, pj_err_text(status)));
            failed = true;
        }
    }
    // A datagram link ignores the failure and tries again at the next interval. On a stream the
    // failure ends the link.
    if (failed && link->sock_type == SOCK_STREAM) {
        PJ_LOG(3, (CTRLING_FILE, "ctrling_timer_callback  fail,connecter_destroy()\n"));
        report(link, TRAV_SECOND_LINK);
    }
}

// Second PREDICT answer: this side's endpoint record, sent in NOTIFY-CONTROLLED.
pj_bool_t send_notify(connecter* link, pj_int32_t offset)
{
    char text[PJ_INET_ADDRSTRLEN];
    // Filled in place in the link, since connecter_get_own_delta reads the port delta from here
    // after the race. Ports in this record are in network byte order.
    xstun_peer_info& own = link->own;
    memset(&own, 0, sizeof(own));
    xstun_addr_set(&own.local, pj_inet_ntop2(AF_INET, &link->local.sin_addr, text, sizeof(text)),
                   link->local.sin_port);
    // How far the mapped port moved between the two connections, computed in host order. A first
    // mapping at 40000 and a second at 40003 give 3; the reverse gives -3.
    own.predict_delta =
        static_cast<pj_int16_t>(pj_ntohs(link->mapped.sin_port) - pj_ntohs(link->first_mapped.sin_port));
    // The address sent is the second mapping itself; the delta goes along separately and is not
    // added in.
    xstun_addr_set(&own.predict, pj_inet_ntop2(AF_INET, &link->mapped.sin_addr, text, sizeof(text)),
                   link->mapped.sin_port);
    xstun_addr_set(&own.relay, link->relay, pj_htons(link->relay_port));
    own.policy = static_cast<pj_uint32_t>(link->policy == 0 ? 7 : link->policy);
    // Start values give the record a defined address and port even if the call below leaves them
    // untouched.
    char upnp_addr[47] = "0.0.0.0";
    int upnp_port = 0;
    upnp_get_mapped_addr(upnp_addr, &upnp_port);
    xstun_addr_set(&own.upnp, upnp_addr, pj_htons(static_cast<pj_uint16_t>(upnp_port)));
    xstun_addr_set(&own.relayserv, "0.0.0.0", pj_htons(9768));
    own.is_nated = 0;
    own.one = 1;
    // Worked on a copy, because PJ_TIME_VAL_SUB changes its first argument. A start at 12.900 s
    // and a connection at 13.050 s give 150 ms. Both times belong to the second connection, as
    // connecter_start sets a new start time.
    pj_time_val path = link->connected_time;
    PJ_TIME_VAL_SUB(path, link->start_time);
    own.time_path = static_cast<pj_uint32_t>(PJ_TIME_VAL_MSEC(path));
    // Kept for start_race, which needs it to convert between this clock and the server's.
    link->clock_offset = offset;
    link->time_path = own.time_path;
    xstun_dump_peer_info(&own);

    xstun_msg msg;
    if (xstun_create_msg_notify_ctrolled(&msg, link->sn, static_cast<int>(strlen(link->sn)), &own) != 0) {
        PJ_LOG(3, (CTRLING_FILE, "xstun_create_msg_notify_ctrolled: fail  \n"));
        report(link, TRAV_LINK_FAILED);
        return PJ_FALSE;
    }
    pj_status_t status = send_msg(link, &msg);
    if (status != PJ_SUCCESS && status != PJ_EPENDING) {
        PJ_LOG(3, (CTRLING_FILE, "pj_activesock_send: %s \n", pj_err_text(status)));
        report(link, TRAV_LINK_FAILED);
        return PJ_FALSE;
    }
    // Counted only once the record was sent or queued. From then on ctrling_hand_msg ignores
    // further PREDICT answers.
    link->notifies++;
    PJ_LOG(2, (CTRLING_FILE, " SEND xstun_create_msg_notify_ctrolled\n"));
    return PJ_TRUE;
}

// CTRLLED-INFO: close the control connection and start the race.
pj_bool_t start_race(connecter* link)
{
    PJ_LOG(1, (CTRLING_FILE, "receive CTRLLED-INFO message  \n"));
    // The start time is on the server's clock, so the local time is shifted to it before they are
    // compared. With local time 100.200 s and an offset of 1500 ms the server is at 98.700 s; a
    // start at 99.000 s then lies 0.300 s ahead.
    pj_time_val server_now;
    pj_gettimeofday(&server_now);
    // Division and remainder keep the sign, so -1500 ms gives -1 s and -500 ms, and the
    // subtraction normalizes the result.
    pj_time_val off{static_cast<long>(link->clock_offset / 1000), static_cast<long>(link->clock_offset % 1000)};
    PJ_TIME_VAL_SUB(server_now, off);
    pj_time_val start{static_cast<long>(link->peer.start_sec), static_cast<long>(link->peer.start_msec)};
    pj_time_val_normalize(&start);
    xstun_dump_peer_info(&link->peer);

    // Converted to host order in place for the race. This must happen once per received record,
    // since a second pass would swap the bytes back on a little-endian machine.
    xstun_peer_info& p = link->peer;
    p.local.port = pj_ntohs(p.local.port);
    p.predict.port = pj_ntohs(p.predict.port);
    p.upnp.port = pj_ntohs(p.upnp.port);
    p.relayserv.port = pj_ntohs(p.relayserv.port);
    p.relay.port = pj_ntohs(p.relay.port);

    pj_time_val start_offset = start;
    PJ_TIME_VAL_SUB(start_offset, server_now);
    close_socket(link);

    nat_trav_t* trav = nat_trav_new(link->client, &link->peer, &link->local, link);
    // Nothing is reported here. The time-limit timer is still armed, so the link ends with
    // TRAV_TIMEOUT unless something else ends it earlier.
    if (!trav) {
        PJ_LOG(3, (CTRLING_FILE, "  nat_trav_new  fail\n"));
        return PJ_FALSE;
    }
    // The start time and the limits must be set before the thread starts.
    trav->start_sec = start_offset.sec;
    trav->start_msec = start_offset.msec;
    trav->mode = 1;
    trav->budget_ms = link->race_times.budget_ms;
    trav->max_wait_ms = link->race_times.max_wait_ms;
    trav->step_ms = link->race_times.step_ms;
    // Set before the thread runs, so that connecter_destroy can find the race and detach it from
    // the link.
    link->trav = trav;
    if (nat_trav_start_thread(trav) != PJ_SUCCESS) {
        PJ_LOG(3, (CTRLING_FILE, "  nat_trav_start_thread  fail\n"));
        // Cleared before the race is destroyed; otherwise connecter_destroy would later write into
        // freed memory.
        link->trav = nullptr;
        nat_trav_destory(trav);
    }
    // PJ_FALSE on success too, because the active socket that delivered the record has been
    // closed.
    return PJ_FALSE;
}

// ---- report link

pj_bool_t report_on_connect_complete(pj_activesock_t* asock, pj_status_t status)
{
    // A report link has no owner to inform: any failure here just destroys it.
    auto* link = static_cast<connecter*>(pj_activesock_get_user_data(asock));
    if (status == PJ_EPENDING)
        return PJ_TRUE;
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (CTRLING_FILE, "%-4d: func ctrling_on_connect_complete err: %s", __LINE__, pj_err_text(status)));
        connecter_destroy(link);
        return PJ_FALSE;
    }
    status = send_msg(link, link->report_msg);
    if (status != PJ_SUCCESS && status != PJ_EPENDING) {
        PJ_LOG(3, (CTRLING_FILE, "%-4d: func pj_activesock_send err: %s", __LINE__, pj_err_text(status)));
        connecter_destroy(link);
        return PJ_FALSE;
    }
    // The answer's content does not matter, so a few bytes are enough. Waiting for it keeps the
    // link alive while a queued send is still pending, since the message lives in the link's pool.
    status = pj_activesock_start_read(asock, link->pool, 8, 0);
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (CTRLING_FILE, "%-4d: func pj_activesock_start_recvfrom err: %s", __LINE__, pj_err_text(status)));
        connecter_destroy(link);
        return PJ_FALSE;
    }
    return PJ_TRUE;
}

pj_bool_t report_on_data_read(pj_activesock_t* asock, void*, pj_size_t, pj_status_t, pj_size_t*)
{
    // Data, an error and the server closing the connection all mean the same here: the report link
    // is finished.
    connecter_destroy(static_cast<connecter*>(pj_activesock_get_user_data(asock)));
    return PJ_FALSE;
}

void report_on_timeout(pj_timer_heap_t*, pj_timer_entry* entry)
{
    auto* link = static_cast<connecter*>(entry->user_data);
    close_socket(link);
    connecter_destroy(link);
}

} // namespace

// ---- links

connecter* connecter_new(xstun_client_t* client, const char* name, const pj_sockaddr_in* remote,
                         const pj_sockaddr_in* local, int sock_type, const pj_activesock_cb* cb)
{
    // The link is allocated from its own pool, so releasing the pool frees the link as well. Until
    // the active socket exists, each failure below has to close the descriptor by hand before it
    // releases the pool.
    pj_pool_t* pool = pj_pool_create(&client->cp.factory, "connecter%p", 4096, 1024, nullptr);
    if (!pool)
        return nullptr;
    auto* link = PJ_POOL_ZALLOC_T(pool, connecter);
    if (!link) {
        pj_pool_release(pool);
        return nullptr;
    }
    link->pool = pool;
    // The zeroed memory would otherwise hold 0, which is a valid descriptor that close_socket
    // would close.
    link->fd = PJ_INVALID_SOCKET;
    link->client = client;
    link->keepalive_ms = k_keepalive_ms;
    nat_trav_times_defaults(&link->race_times);
    // The time-limit entry has no callback yet; ctrling_connect or report_connect sets it before
    // arming. The keep-alive entry has one but stays idle until a REGISTER answer arrives.
    pj_timer_entry_init(&link->timer, 0, link, nullptr);
    pj_timer_entry_init(&link->keepalive, 1, link, &ctrling_timer_callback);
    PJ_LOG(2, (CONNECTER_FILE, "connecter_new \n"));

    pj_sock_t fd;
    pj_status_t status = pj_sock_socket(pj_AF_INET(), sock_type, 0, &fd);
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (CONNECTER_FILE, "%-4d: func pj_sock_socket err %s", __LINE__, pj_err_text(status)));
        pj_pool_release(pool);
        return nullptr;
    }
    _jsocket_set_reuseport(fd, 1);
    if (sock_type == SOCK_STREAM)
        _jsocket_set_nodelay(fd, 1);
    // Without a local address the port is still bound here rather than by
    // connect: a port that connect picks may be shared with other
    // connections, and the second connection and the race must bind it again.
    pj_sockaddr_in any{};
    any.sin_family = AF_INET;
    if (!local && sock_type == SOCK_STREAM)
        local = &any;
    // A datagram link without a local address skips this block and is not bound here.
    if (local) {
        int on = 1;
        status = pj_sock_setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (status != PJ_SUCCESS) {
            PJ_LOG(3, (CONNECTER_FILE, "%-4d: func pj_sock_setsockopt err:%s ", __LINE__, pj_err_text(status)));
            pj_sock_close(fd);
            pj_pool_release(pool);
            return nullptr;
        }
        status = pj_sock_bind(fd, local, sizeof(*local));
        if (status != PJ_SUCCESS) {
            PJ_LOG(3, (CONNECTER_FILE, "%-4d: func pj_sock_bind err:%s ", __LINE__, pj_err_text(status)));
            pj_sock_close(fd);
            pj_pool_release(pool);
            return nullptr;
        }
        // The port may still be 0 at this point; connecter_start replaces it with the one the
        // system chose.
        link->local = *local;
    }
    pj_activesock_t* asock = nullptr;
    status = pj_activesock_create(pool, fd, sock_type, nullptr, client->ioqueue, cb, link, &asock);
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (CONNECTER_FILE, "%-4d: func pj_activesock_create err %s", __LINE__, pj_err_text(status)));
        pj_sock_close(fd);
        pj_pool_release(pool);
        return nullptr;
    }
    link->remote = *remote;
    link->sock_type = sock_type;
    link->asock = asock;
    link->fd = fd;
    link->cb = *cb;
    link->name = pj_str_const(name);
    return link;
}

// Starts the connect and reads back the local address, whose port connecter_reconnect binds again.
// A pending connect counts as started: its status is replaced by that of getsockname, so callers
// need to compare only with PJ_SUCCESS.
pj_status_t connecter_start(connecter* link)
{
    pj_gettickcount(&link->start_time);
    pj_status_t status = pj_activesock_start_connect(link->asock, link->pool, &link->remote, sizeof(link->remote));
    if (status == PJ_SUCCESS || status == PJ_EPENDING) {
        int len = sizeof(link->local);
        status = pj_sock_getsockname(link->fd, &link->local, &len);
    }
    if (status != PJ_SUCCESS)
        PJ_LOG(3, (CONNECTER_FILE, "%-4d: func pj_sock_getsockname err %s", __LINE__, pj_err_text(status)));
    return status;
}

// Replaces the socket but keeps the link, its timers and its local port, so both connections leave
// from the same endpoint and their mapped ports can be compared. On failure it returns -1 with no
// socket left on the link; the link itself remains for the caller to end.
int connecter_reconnect(connecter* link, const pj_activesock_cb* cb)
{
    close_socket(link);
    pj_sock_t fd;
    pj_status_t status = pj_sock_socket(pj_AF_INET(), link->sock_type, 0, &fd);
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (CONNECTER_FILE, "%-4d: func pj_sock_socket err %s", __LINE__, pj_err_text(status)));
        return -1;
    }
    _jsocket_set_reuseport(fd, 1);
    if (link->sock_type == SOCK_STREAM)
        _jsocket_set_nodelay(fd, 1);
    int on = 1;
    pj_sock_setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    status = pj_sock_bind(fd, &link->local, sizeof(link->local));
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (CONNECTER_FILE, "%-4d: func pj_sock_bind err:%s ", __LINE__, pj_err_text(status)));
        pj_sock_close(fd);
        return -1;
    }
    pj_activesock_t* asock = nullptr;
    status = pj_activesock_create(link->pool, fd, link->sock_type, nullptr, link->client->ioqueue, cb, link, &asock);
    if (status != PJ_SUCCESS) {
        PJ_LOG(3, (CONNECTER_FILE, "%-4d: func pj_activesock_create err:%s ", __LINE__, pj_err_text(status)));
        pj_sock_close(fd);
        return -1;
    }
    // From here on the link owns the socket, so the failure below goes through close_socket and
    // not through pj_sock_close.
    link->fd = fd;
    link->asock = asock;
    link->cb = *cb;
    if (connecter_start(link) != PJ_SUCCESS) {
        close_socket(link);
        return -1;
    }
    return 0;
}

void connecter_destroy(connecter* link)
{
    if (!link)
        return;
    // Read out first, because the link's memory is gone before the lock is released. Callers may
    // already hold this lock.
    xstun_client_t* client = link->client;
    pj_lock_acquire(client->lock);
    if (link->unlogged > 0)
        PJ_LOG(2, (CTRLING_FILE, "%u more records of kinds logged already on this link\n",
                   static_cast<unsigned>(link->unlogged)));
    close_socket(link);
    // Both entries are part of the link, so they must leave the heap before the pool is released.
    pj_timer_heap_cancel(client->timer_heap, &link->timer);
    pj_timer_heap_cancel(client->timer_heap, &link->keepalive);
    if (link->trav)
        link->trav->link = nullptr; // a race still running reports to no one
    pj_pool_release(link->pool);
    pj_lock_release(client->lock);
}

void connecter_set_sn(connecter* link, const char* sn)
{
    // Zeroed first, so that a shorter sn leaves nothing of an earlier one behind; the message
    // builders take its length with strlen.
    memset(link->sn, 0, sizeof(link->sn));
    if (sn)
        memcpy(link->sn, sn, strnlen(sn, XSTUN_SN_MAX));
}

void connecter_set_race_times(connecter* link, const nat_trav_times* times)
{
    // Null restores the defaults. start_race copies these values into the race, so later changes
    // do not reach one that is already set up.
    if (times)
        link->race_times = *times;
    else
        nat_trav_times_defaults(&link->race_times);
}

void connecter_set_user_data(connecter* link, void* owner)
{
    link->owner = owner;
}

void* connecter_get_user_data(connecter* link)
{
    // Null for a link that was given no owner, which connected_to_peer relies on.
    return link ? link->owner : nullptr;
}

void connecter_set_relay(connecter* link, const char* relay, pj_uint16_t port, int policy)
{
    // Longer text is cut to the field and still terminated. The port is kept in host order and
    // converted in send_notify.
    snprintf(link->relay, sizeof(link->relay), "%s", relay ? relay : "");
    link->relay_port = port;
    link->policy = policy;
}

pj_int16_t connecter_get_own_delta(connecter* link)
{
    // Zero until send_notify has filled the record, so a link that ended earlier reports 0.
    return link->own.predict_delta;
}

pj_int16_t connecter_get_peer_delta(connecter* link)
{
    return link->peer.predict_delta;
}

connecter* ctrling_connect(xstun_client_t* client, const pj_sockaddr_in* local, const pj_sockaddr_in* remote,
                           int time_limit_ms, int sock_type)
{
    // The returned link is armed but not started. The caller sets owner, sn and relay and then
    // calls connecter_start, with the client's lock held throughout because the time limit is
    // already running.
    pj_activesock_cb cb = ctrling_callbacks();
    connecter* link = connecter_new(client, "CTRLING", remote, local, sock_type, &cb);
    if (!link) {
        PJ_LOG(3, (CTRLING_FILE, "%-4d: func connecter_new err ", __LINE__));
        return nullptr;
    }
    link->timer.cb = &ctrling_on_timeout;
    if (!arm(link, &link->timer, time_limit_ms)) {
        connecter_destroy(link);
        return nullptr;
    }
    // The same limit as the timer's, kept as an absolute tick for past_time_limit to check on
    // reads.
    pj_gettickcount(&link->deadline);
    pj_time_val limit = ms_to_time(time_limit_ms);
    PJ_TIME_VAL_ADD(link->deadline, limit);
    return link;
}

connecter* report_connect(xstun_client_t* client, const pj_sockaddr_in* remote, int time_limit_ms, const char* sn,
                          const char* text_a, const char* text_b, int own_delta, int peer_delta,
                          pj_uint32_t elapsed_ms, pj_uint32_t one, pj_uint32_t status)
{
    // No datagram handler is needed, as a report link is a stream. The caller has to start the
    // returned link; once started, it is destroyed by its own callbacks.
    pj_activesock_cb cb{};
    cb.on_connect_complete = &report_on_connect_complete;
    cb.on_data_read = &report_on_data_read;
    connecter* link = connecter_new(client, "REPORT", remote, nullptr, SOCK_STREAM, &cb);
    if (!link) {
        PJ_LOG(3, (CTRLING_FILE, "%-4d: func connecter_new err ", __LINE__));
        return nullptr;
    }
    connecter_set_sn(link, sn);
    // Built now and sent once the connection is up, so it has to live in the link's pool and not
    // on the stack.
    link->report_msg = PJ_POOL_ZALLOC_T(link->pool, xstun_msg);
    if (!link->report_msg || xstun_create_msg_report(link->report_msg, link->sn, text_a, text_b, own_delta,
                                                     peer_delta, elapsed_ms, one, status) != 0) {
        connecter_destroy(link);
        return nullptr;
    }
    link->timer.cb = &report_on_timeout;
    if (!arm(link, &link->timer, time_limit_ms)) {
        connecter_destroy(link);
        return nullptr;
    }
    return link;
}

// Handles one decoded record. PJ_TRUE asks for more data; PJ_FALSE means the socket was replaced
// or closed, or the link may be gone, so the caller must stop using both.
pj_bool_t ctrling_hand_msg(const xstun_msg* msg, connecter* link)
{
    pj_uint8_t mapped[XSTUN_MAPPED_SIZE] = {};
    pj_uint32_t servid = 0;
    pj_int32_t offset = 0;
    // Taken before the decoder runs, since the decoder may change link->warned.
    const bool first_warning = link->warned == 0;
    int result = xstun_msg_peer_decode(msg, link->sn, static_cast<int>(strlen(link->sn)), mapped, &servid, &offset,
                                       &link->peer, &link->warned);
    // Refused records leave the last known mapping untouched. Port and address are copied as raw
    // bytes and so stay in network order.
    if (result != XSTUN_DECODE_REFUSED && result != XSTUN_DECODE_TRAV_REFUSED) {
        memset(&link->mapped, 0, sizeof(link->mapped));
        link->mapped.sin_family = AF_INET;
        memcpy(&link->mapped.sin_port, mapped + 2, 2);
        memcpy(&link->mapped.sin_addr, mapped + 4, 4);
    }
    switch (result) {
    case XSTUN_DECODE_PINGPONG:
        if (first_of_kind(link, result))
            PJ_LOG(1, (CTRLING_FILE, "receive PING-PONG    message \n"));
        break;
    case XSTUN_DECODE_REGISTER:
        // Registered once: a repeated answer neither logs nor puts the keep-alive back.
        if (!first_of_kind(link, result))
            break;
        PJ_LOG(1, (CTRLING_FILE, "receive REGISTER-NATSERV response message > \n"));
        if (!arm(link, &link->keepalive, k_keepalive_first_ms))
            PJ_LOG(3, (CTRLING_FILE, "%-4d: keep-alive timer not armed", __LINE__));
        break;
    case XSTUN_DECODE_PREDICT:
        if (link->phase == 0) {
            // The second connection goes to the server port plus two, for example from 9000 to
            // 9002. The sum is made in host order and converted back.
            link->remote.sin_port = pj_htons(static_cast<pj_uint16_t>(pj_ntohs(link->remote.sin_port) + 2));
            pj_activesock_cb cb = ctrling_callbacks();
            if (connecter_reconnect(link, &cb) != 0) {
                report(link, TRAV_SECOND_LINK);
                return PJ_FALSE;
            }
            // The first mapping is kept because the next PREDICT answer overwrites link->mapped;
            // send_notify needs both for the delta. Phase 1 makes that answer take the path below.
            link->first_mapped = link->mapped;
            link->phase = 1;
            // The old active socket was closed by the reconnect, so its read loop must not go on.
            return PJ_FALSE;
        }
        if (link->notifies > 0) {
            // Answered already: copies change nothing, and a flood of them is logged once.
            link->predict_repeats++;
            if (first_of_kind(link, result))
                PJ_LOG(1, (CTRLING_FILE, "WARN: PREDICT answer repeated, answered once \n"));
            break;
        }
        return send_notify(link, offset);
    case XSTUN_DECODE_CTRLING_INFO:
        if (first_of_kind(link, result))
            PJ_LOG(1, (CTRLING_FILE, "receive CTRLING-INFO message servid: %d \n", static_cast<int>(servid)));
        break;
    case XSTUN_DECODE_CTRLLED_INFO: return start_race(link);
    case XSTUN_DECODE_RELAY_AUTH:
    case XSTUN_DECODE_RELAY_ALLOC:
    case XSTUN_DECODE_RELAY_FREE:
    case XSTUN_DECODE_RELAY_ADD:
    case XSTUN_DECODE_RELAY_DEL: {
        // Indexed by the distance from XSTUN_DECODE_RELAY_AUTH, so the texts must keep the order
        // of the result values.
        static const char* const acks[] = {
            "receive RELAYSERV AUTH ack message  \n", "receive RELAYSERV ALLOC ack message \n",
            "receive RELAYSERV FREE ack message \n", "receive RELAYSERV ADD ack message \n",
            "receive RELAYSERV DEL ack message \n",
        };
        if (first_of_kind(link, result))
            PJ_LOG(1, (CTRLING_FILE, "%s", acks[result - XSTUN_DECODE_RELAY_AUTH]));
        break;
    }
    case XSTUN_DECODE_ACCEPTED: break;
    case XSTUN_DECODE_TRAV_REFUSED: report(link, TRAV_REFUSED); return PJ_FALSE;
    default:
        // Refused: the decoder logged the first record that warned, and this line goes with it.
        if (first_warning)
            PJ_LOG(1, (CTRLING_FILE, "WARN: peer_decode_message receive UNKNOWN message"));
        else
            link->unlogged++;
        break;
    }
    return PJ_TRUE;
}
