// The traversal client and its event thread.

#include "nat2/pj2/xstun_client.h"

#include "nat2/pj2/upnp.h"

#undef THIS_FILE  // each file names itself in the log
#define THIS_FILE "nat2/pj2/xstun_client"

namespace {

int xstun_event_thread(void* arg)
{
    auto* client = static_cast<xstun_client_t*>(arg);
    const pj_time_val max_wait{0, 100};
    while (client->stop == 0)
        client_handle_events(client, &max_wait);
    return 0;
}

} // namespace

xstun_client_t* xstun_client_create(xstun_result_cb cb, void* user_data, int upnp, const upnp_config* config)
{
    pj_init();
    pj_caching_pool cp;
    pj_caching_pool_init(&cp, nullptr, 409600);
    pj_log_set_color(3, PJ_TERM_COLOR_R);
    pj_log_set_color(1, PJ_TERM_COLOR_BRIGHT);
    pj_log_set_color(2, PJ_TERM_COLOR_G);

    pj_pool_t* pool = pj_pool_create(&cp.factory, "xstun_client", 20480, 1024, nullptr);
    if (!pool)
        return nullptr;
    auto* client = PJ_POOL_ZALLOC_T(pool, xstun_client_t);
    if (!client) {
        pj_pool_release(pool);
        return nullptr;
    }
    client->pool = pool;
    client->cp = cp;
    client->cb = cb;
    client->user_data = user_data;
    if (pj_ioqueue_create(pool, 1024, &client->ioqueue) != PJ_SUCCESS ||
        pj_timer_heap_create(pool, 1024, &client->timer_heap) != PJ_SUCCESS ||
        pj_lock_create_recursive_mutex(pool, "xstun_client", &client->lock) != PJ_SUCCESS) {
        pj_pool_release(pool);
        return nullptr;
    }
    // One lock for the client, its sockets and its timers: every callback of
    // the event thread runs under it, and so does every report.
    pj_ioqueue_set_lock(client->ioqueue, client->lock, PJ_FALSE);
    pj_timer_heap_set_lock(client->timer_heap, client->lock, PJ_FALSE);

    // The event thread first: a client that cannot run leaves no mapping
    // thread behind pointing at it.
    if (pj_thread_create(pool, "event_thread", &xstun_event_thread, client, 0, 0, &client->thread) != PJ_SUCCESS) {
        pj_pool_release(pool);
        return nullptr;
    }
    // The process-wide mapping exists once, for the first client that asks.
    if (upnp && !upnp_global() && upnp_init(client, upnp, config) == 0)
        client->upnp = upnp_global();
    return client;
}

int client_handle_events(xstun_client_t* client, const pj_time_val* max_wait)
{
    pj_time_val timeout{0, 0};
    pj_timer_heap_poll(client->timer_heap, &timeout);
    if (timeout.sec < 0 || timeout.msec < 0)
        timeout = pj_time_val{0, 0};
    if (timeout.msec >= 1000)
        timeout.msec = 999;
    if (max_wait && PJ_TIME_VAL_MSEC(*max_wait) < PJ_TIME_VAL_MSEC(timeout))
        timeout = *max_wait;

    int count = 0;
    int c;
    do {
        c = pj_ioqueue_poll(client->ioqueue, &timeout);
        if (c < 0) {
            pj_thread_sleep(static_cast<unsigned>(PJ_TIME_VAL_MSEC(timeout)));
            return count;
        }
        if (c == 0)
            break;
        count += c;
        timeout = pj_time_val{0, 0};
    } while (c > 0 && count < 1024);
    return count;
}

void xstun_client_report(xstun_client_t* client, connecter* link, pj_int64_t fd, trav_status_t status)
{
    pj_lock_acquire(client->lock);
    if (client->cb)
        client->cb(link, fd, status, client->user_data);
    pj_lock_release(client->lock);
}

int xstun_client_races(xstun_client_t* client)
{
    pj_lock_acquire(client->lock);
    int n = client->races;
    pj_lock_release(client->lock);
    return n;
}
