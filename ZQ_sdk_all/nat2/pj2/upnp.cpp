// UPnP port mapping through miniupnpc.

#include "nat2/pj2/upnp.h"

#include "nat2/pj2/connecter.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>

#undef THIS_FILE  // each file names itself in the log
// Asks the gateway for a TCP mapping to a local listener, publishes the external address and port,
// and reports peers that come in through it. upnp_state_init starts jupnp_thread, which finds a
// gateway, opens the listener, adds the mapping and rechecks it until the stop flag is set. The
// client's event loop delivers accepted connections to upnp_on_accept, which starts a thread per
// admitted one to read the serial number and call xstun_client_report. The record's lock guards
// the published pair and the inbound count, while the stop flag is atomic. Stopping joins the
// mapping thread, then waits for the readers.
#define THIS_FILE "upnp"

namespace {

upnp_state g_upnp;
// True once upnp_init has succeeded; until then upnp_global answers null and the process-wide
// getter reports no mapping.
bool g_upnp_ready = false;

constexpr int k_recv_sn_timeout_s = 10;

// Handed from upnp_on_accept to one reader thread. Its pool also holds the structure itself and
// the thread object, so the reader releases that pool last.
struct inbound_t {
    pj_sock_t fd;
    upnp_state* state;
    pj_pool_t* pool;
};

// The stop flag, set by upnp_state_stop on another thread.
bool stopping(const upnp_state* s)
{
    // Acquire pairs with the release store in upnp_state_stop.
    return __atomic_load_n(&s->stop, __ATOMIC_ACQUIRE) == 1;
}

// Waits ms, looking at the stop flag every 100 ms; false when it was set.
bool wait_running(upnp_state* s, int ms)
{
    while (ms > 0) {
        if (stopping(s))
            return false;
        // 250 ms is slept as 100, 100 and 50.
        int step = ms < 100 ? ms : 100;
        pj_thread_sleep(static_cast<unsigned>(step));
        ms -= step;
    }
    // Looks once more because the flag may have been set during the last slice, or ms may have
    // been 0.
    return !stopping(s);
}

// Takes the first bytes a peer sends as its serial number and reports them in a temporary
// connecter. It has its own thread because the receive blocks.
int upnp_read_sn(void* arg)
{
    auto* in = static_cast<inbound_t*>(arg);
    upnp_state* s = in->state;
    xstun_client_t* client = s->client;
    pj_pool_t* pool = pj_pool_create(&client->cp.factory, "con_upnp", 1024, 1024, nullptr);

    // A peer that never sends is not waited for without end.
    timeval tv{k_recv_sn_timeout_s, 0};
    setsockopt(static_cast<int>(in->fd), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char sn[XSTUN_SN_MAX] = {};
    pj_ssize_t len = sizeof(sn);
    // One receive is made: 0 bytes (the peer closed) or a timeout yields no link, and the
    // descriptor is closed here.
    pj_status_t status = pj_sock_recv(in->fd, sn, &len, 0);
    auto* link = pool && status == PJ_SUCCESS && len > 0 ? PJ_POOL_ZALLOC_T(pool, connecter) : nullptr;
    if (!link) {
        pj_sock_close(in->fd);
    } else {
        link->pool = pool;
        link->client = client;
        // The descriptor travels as an argument of the report, so the link itself carries none.
        link->fd = PJ_INVALID_SOCKET;
        memcpy(link->sn, sn, static_cast<size_t>(len));
        memcpy(link->peer_sn, sn, static_cast<size_t>(len));
        // The result callback owns the descriptor from here.
        xstun_client_report(client, link, in->fd, TRAV_UPNP_INBOUND);
    }
    pj_pool_release(pool);
    // Has to be the last use of s: once the count is 0, upnp_state_stop may destroy the lock and
    // release the record's pool.
    pj_lock_acquire(s->lock);
    s->inbound--;
    pj_lock_release(s->lock);
    pj_thread_destroy(pj_thread_this());
    pj_pool_release(in->pool);
    return 0;
}

// Reserves a place under the lock before the thread exists, so upnp_state_stop counts the
// connection from the start. With max_inbound 16 and 16 being served, the next one is closed at
// once.
pj_bool_t upnp_on_accept(pj_activesock_t* asock, pj_sock_t newsock, const void*, int)
{
    auto* s = static_cast<upnp_state*>(pj_activesock_get_user_data(asock));
    pj_lock_acquire(s->lock);
    bool room = s->inbound < s->config.max_inbound;
    if (room)
        s->inbound++;
    pj_lock_release(s->lock);
    if (!room) {
        PJ_LOG(1, (THIS_FILE, "inbound connection refused: %d served already", s->config.max_inbound));
        pj_sock_close(newsock);
        return PJ_TRUE;
    }
    pj_pool_t* pool = pj_pool_create(&s->client->cp.factory, "upnp_read_sn", 1024, 1024, nullptr);
    auto* in = pool ? PJ_POOL_ZALLOC_T(pool, inbound_t) : nullptr;
    pj_thread_t* thread = nullptr;
    if (in) {
        in->fd = newsock;
        in->state = s;
        in->pool = pool;
    }
    // Without a running reader nobody else would close the socket or give the reserved place back.
    if (!in || pj_thread_create(pool, "upnp_read_sn", &upnp_read_sn, in, 0, 0, &thread) != PJ_SUCCESS) {
        pj_sock_close(newsock);
        pj_pool_release(pool);
        pj_lock_acquire(s->lock);
        s->inbound--;
        pj_lock_release(s->lock);
    }
    // PJ_TRUE keeps the listener accepting, whatever became of this connection.
    return PJ_TRUE;
}

// Opens a listener on the client's I/O queue, so accepts arrive on the thread that polls it. Until
// the active socket exists the raw descriptor is closed by hand; afterwards pj_activesock_close
// does that.
pj_activesock_t* upnp_listen(pj_pool_t* pool, upnp_state* s, pj_uint16_t* port)
{
    pj_sock_t fd;
    if (pj_sock_socket(pj_AF_INET(), pj_SOCK_STREAM(), 0, &fd) != PJ_SUCCESS)
        return nullptr;
    pj_sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = pj_htons(1024);
    if (pj_sock_bind_random(fd, &addr, 1024, 10) != PJ_SUCCESS) {
        pj_sock_close(fd);
        PJ_LOG(1, (THIS_FILE, "pj_sock_bind_random"));
        return nullptr;
    }
    if (pj_sock_listen(fd, 100) != PJ_SUCCESS) {
        pj_sock_close(fd);
        PJ_LOG(1, (THIS_FILE, "pj_sock_listen"));
        return nullptr;
    }
    pj_activesock_cb cb{};
    cb.on_accept_complete = &upnp_on_accept;
    pj_activesock_t* asock = nullptr;
    if (pj_activesock_create(pool, fd, pj_SOCK_STREAM(), nullptr, s->client->ioqueue, &cb, s, &asock) !=
        PJ_SUCCESS) {
        pj_sock_close(fd);
        return nullptr;
    }
    pj_status_t status = pj_activesock_start_accept(asock, pool);
    // PJ_EPENDING means that no connection is waiting yet, which is the normal start.
    if (status != PJ_SUCCESS && status != PJ_EPENDING) {
        pj_activesock_close(asock);
        return nullptr;
    }
    int len = sizeof(addr);
    // pj_sock_bind_random does not write the chosen port back to addr, so it is read from the
    // socket.
    pj_sock_getsockname(fd, &addr, &len);
    *port = pj_ntohs(addr.sin_port);
    return asock;
}

// Finds the gateway: the configured description URL, else SSDP discovery.
// Returns UPNP_GetValidIGD's answer (above 0: chosen).
int find_gateway(upnp_state* s, UPNPDev** devlist, UPNPUrls* urls, IGDdatas* data, char* lanaddr, int lansize)
{
    // With a configured URL devlist stays null, and the caller has no discovery list to free.
    if (s->desc_url[0]) {
        int r = UPNP_GetIGDFromUrl(s->desc_url, urls, data, lanaddr, lansize);
        if (r <= 0)
            PJ_LOG(1, (THIS_FILE, "UPNP_GetValidIGD:%s", "fail"));
        return r;
    }
    int error = 0;
    *devlist = upnpDiscover(s->config.discover_delay_ms, nullptr, nullptr, 0, 0, 2, &error);
    // Silence on the network gives -1, unlike the 0 for answers without a usable gateway; the
    // caller does not count silence as a cycle.
    if (!*devlist) {
        PJ_LOG(1, (THIS_FILE, "upnpDiscover:%s", "fail"));
        return -1;
    }
    int r = UPNP_GetValidIGD(*devlist, urls, data, lanaddr, lansize);
    if (r <= 0)
        PJ_LOG(1, (THIS_FILE, "UPNP_GetValidIGD:%s", "fail"));
    return r;
}

// The outer loop finds a gateway, listens and picks ports; the inner loop adds the mapping and
// checks it. An error in the inner loop leads to a new cycle, while a port conflict or a lost
// mapping stays with the same gateway and listener.
int jupnp_thread(void* arg)
{
    auto* s = static_cast<upnp_state*>(arg);
    pj_time_val now;
    pj_gettimeofday(&now);
    pj_srand(static_cast<unsigned>(now.msec));

    UPNPDev* devlist = nullptr;
    UPNPUrls urls{};
    IGDdatas data{};
    bool have_urls = false;
    bool had_cycle = false;
    char lanaddr[16] = {};
    pj_activesock_t* listener = nullptr;
    pj_uint16_t listen_port = 0;
    char in_port[6] = {};
    char ext_port[6] = {};
    char ext_addr[46] = "0.0.0.0";
    char enabled[4] = "1";

    while (!stopping(s)) {
        // had_cycle stays set after the first search that returned 0 or more, so later passes wait
        // retry_wait_ms. Until then failed discoveries repeat with just their own delay between
        // them.
        if (had_cycle) {
            if (devlist) {
                freeUPNPDevlist(devlist);
                devlist = nullptr;
            }
            if (!wait_running(s, s->config.retry_wait_ms))
                break;
            if (listener) {
                pj_activesock_close(listener);
                listener = nullptr;
            }
        }
        // Freed before find_gateway fills urls again, or the previous gateway's strings would
        // leak.
        if (have_urls) {
            FreeUPNPUrls(&urls);
            have_urls = false;
        }
        int found = find_gateway(s, &devlist, &urls, &data, lanaddr, sizeof(lanaddr));
        if (found < 0)
            continue; // no answer: discover again at once
        had_cycle = true;
        have_urls = found > 0;
        if (found <= 0)
            continue;
        if (!listener)
            listener = upnp_listen(s->pool, s, &listen_port);
        if (!listener)
            break;
        snprintf(in_port, sizeof(in_port), "%u", listen_port);
        snprintf(ext_port, sizeof(ext_port), "%d", upnp_random_ext_port());

        while (!stopping(s)) {
            int r = UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, ext_addr);
            if (r != 0) {
                PJ_LOG(1, (THIS_FILE, "UPNP_GetExternalIPAddress fail:%d", r));
                break;
            }
            if (!ext_addr[0]) {
                printf("no extern_ip next\n");
                break;
            }
            // Published to the peer as an IPv4 address: a gateway's answer
            // that is none maps nothing.
            in_addr ext_in{};
            if (inet_pton(AF_INET, ext_addr, &ext_in) != 1) {
                PJ_LOG(1, (THIS_FILE, "UPNP_GetExternalIPAddress: no IPv4 address"));
                break;
            }
            r = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, ext_port, in_port, lanaddr, nullptr,
                                    "TCP", nullptr, nullptr);
            printf("UPNP  UPNP_AddPortMapping(ext:%s,local:%s:%s,) ret:%d\n", ext_port, lanaddr, in_port, r);
            // 718 says that the external port is already taken. Another is drawn and, after
            // conflict_wait_ms, tried on the same gateway.
            if (r == 718) {
                snprintf(ext_port, sizeof(ext_port), "%d", upnp_random_ext_port());
                PJ_LOG(1, (THIS_FILE, "INFO: add upnp port mapping (%s, %s, %s) conflict", ext_port, lanaddr,
                           in_port));
                if (!wait_running(s, s->config.conflict_wait_ms))
                    break;
                continue;
            }
            if (r != 0) {
                PJ_LOG(1, (THIS_FILE, "UPNP_AddPortMapping fail:%s", strupnperror(r)));
                break;
            }
            for (;;) {
                char int_client[16] = {};
                char int_port[6] = {};
                r = UPNP_GetSpecificPortMappingEntry(urls.controlURL, data.first.servicetype, ext_port, "TCP",
                                                     nullptr, int_client, int_port, nullptr, enabled, nullptr);
                if (r != 0)
                    break;
                // Published only after the gateway has confirmed the entry, and again at each
                // successful check.
                upnp_state_set_mapped_addr(s, ext_addr, ext_port);
                if (!wait_running(s, s->config.check_interval_ms))
                    break;
            }
            // The check loop ends for a stop as well as for a missing entry; only the latter is
            // mapped again.
            if (stopping(s))
                break;
            PJ_LOG(1, (THIS_FILE, "INFO: add upnp port mapping (%s, %s, %s) conflict", ext_port, lanaddr, in_port));
            // Withdrawn before the next attempt, so that readers are not given a dead port.
            // ext_port keeps its value, so the same port is requested first.
            upnp_state_set_mapped_addr(s, "0.0.0.0", "0");
        }
    }

    // Deletion needs the control URL, so it precedes FreeUPNPUrls. A stop during the retry wait
    // can get here with the previous cycle's urls still set.
    if (have_urls) {
        UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, ext_port, "TCP", nullptr);
        FreeUPNPUrls(&urls);
    }
    if (devlist)
        freeUPNPDevlist(devlist);
    if (listener)
        pj_activesock_close(listener);
    upnp_state_set_mapped_addr(s, "0.0.0.0", "0");
    return 0;
}

} // namespace

void upnp_config_defaults(upnp_config* config)
{
    config->desc_url = nullptr;
    config->discover_delay_ms = 2000;
    config->check_interval_ms = 30000;
    config->conflict_wait_ms = 1000;
    config->retry_wait_ms = 30000;
    config->max_inbound = 16;
    config->enabled = 1;
}

int upnp_random_ext_port(void)
{
    return pj_rand() % 32768;
}

// Wipes the record first, so it must not belong to a running thread. The lock is made before the
// thread, which publishes under it.
int upnp_state_init(upnp_state* s, xstun_client_t* client, int start, const upnp_config* config)
{
    memset(s, 0, sizeof(*s));
    s->client = client;
    snprintf(s->ext_addr, sizeof(s->ext_addr), "0.0.0.0");
    snprintf(s->ext_port, sizeof(s->ext_port), "0");
    upnp_config_defaults(&s->config);
    // Replaces the defaults as a whole: a field left at 0 stays 0, and max_inbound 0 would refuse
    // every connection.
    if (config)
        s->config = *config;
    if (s->config.desc_url)
        snprintf(s->desc_url, sizeof(s->desc_url), "%s", s->config.desc_url);
    // The text now lives in s->desc_url, so the record does not depend on the caller's string.
    s->config.desc_url = nullptr;
    s->pool = pj_pool_create(&client->cp.factory, "upnp", 10240, 1024, nullptr);
    if (!s->pool)
        return -1;
    if (pj_lock_create_simple_mutex(s->pool, "upnp_lock", &s->lock) != PJ_SUCCESS) {
        PJ_LOG(1, (THIS_FILE, "pj_lock_create_simple_mutex"));
        pj_pool_release(s->pool);
        s->pool = nullptr;
        return -1;
    }
    // Still a success: the address can be set and read although no thread runs.
    if (!start || !s->config.enabled)
        return 0;
    if (pj_thread_create(s->pool, "upnp_proc", &jupnp_thread, s, 16384, 0, &s->thread) != PJ_SUCCESS) {
        PJ_LOG(1, (THIS_FILE, "pj_thread_create jupnp_thread"));
        pj_lock_destroy(s->lock);
        pj_pool_release(s->pool);
        s->pool = nullptr;
        s->thread = nullptr;
        return -1;
    }
    return 0;
}

// The caller must not hold the client's lock or be inside the result callback: a reader needs that
// lock to report, and its place is given back only after the callback returns, so the wait would
// not end.
void upnp_state_stop(upnp_state* s)
{
    __atomic_store_n(&s->stop, 1, __ATOMIC_RELEASE);
    if (s->thread)
        pj_thread_join(s->thread);
    s->thread = nullptr;
    // Inbound connections still being read hold the record.
    for (;;) {
        pj_lock_acquire(s->lock);
        int left = s->inbound;
        pj_lock_release(s->lock);
        if (left <= 0)
            break;
        pj_thread_sleep(10);
    }
    pj_lock_destroy(s->lock);
    pj_pool_release(s->pool);
    s->pool = nullptr;
    s->lock = nullptr;
}

int upnp_init(xstun_client_t* client, int start, const upnp_config* config)
{
    int r = upnp_state_init(&g_upnp, client, start, config);
    g_upnp_ready = r == 0;
    return r;
}

upnp_state* upnp_global(void)
{
    return g_upnp_ready ? &g_upnp : nullptr;
}

int upnp_state_get_mapped_addr(upnp_state* s, char* addr, int* port)
{
    if (!addr || !port)
        return -1;
    if (!s || !s->lock) {
        snprintf(addr, 47, "0.0.0.0");
        *port = 0;
        return 0;
    }
    pj_lock_acquire(s->lock);
    snprintf(addr, 47, "%s", s->ext_addr);
    *port = atoi(s->ext_port);
    pj_lock_release(s->lock);
    return 0;
}

// Replaces address and port together. Without a usable record it returns -1, where the getter
// returns 0.
int upnp_state_set_mapped_addr(upnp_state* s, const char* addr, const char* port)
{
    if (!addr || !port || !s || !s->lock)
        return -1;
    pj_lock_acquire(s->lock);
    snprintf(s->ext_addr, sizeof(s->ext_addr), "%.46s", addr);
    snprintf(s->ext_port, sizeof(s->ext_port), "%.6s", port);
    pj_lock_release(s->lock);
    return 0;
}

int upnp_get_mapped_addr(char* addr, int* port)
{
    return upnp_state_get_mapped_addr(upnp_global(), addr, port);
}

int upnp_set_mapped_addr(const char* addr, const char* port)
{
    return upnp_state_set_mapped_addr(upnp_global(), addr, port);
}
