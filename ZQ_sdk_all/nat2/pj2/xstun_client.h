#pragma once
// The traversal client: one per process, with the I/O queue and timer heap
// that every control and report link uses, the event thread that polls them,
// and the result callback through which every link reports once.

#include "nat2/pj2/pjlib.h"

struct connecter;
struct upnp_state;
struct upnp_config;

enum trav_status_t {
    TRAV_CONNECTED = 0,      // the descriptor won the hole-punching race
    TRAV_TIMEOUT = 1,        // the control link's time limit ran out
    TRAV_REFUSED = 2,        // the NAT server answered 0x8107
    TRAV_SECOND_LINK = 3,    // the second control connection or a keep-alive failed
    TRAV_LINK_FAILED = 4,    // the control link failed
    TRAV_UPNP_INBOUND = 7,   // a peer connected through this side's UPnP mapping
};

typedef void (*xstun_result_cb)(connecter* link, pj_int64_t fd, trav_status_t status, void* user_data);

struct xstun_client_t {
    pj_pool_t* pool;
    pj_ioqueue_t* ioqueue;
    pj_caching_pool cp;
    pj_timer_heap_t* timer_heap;
    int stop;
    pj_lock_t* lock; // "xstun_client": held by every callback of the event thread
    void* user_data;
    xstun_result_cb cb;
    pj_thread_t* thread;
    upnp_state* upnp;
    int races; // hole-punching races whose threads have not ended (under the lock)
};

// The client, or null when any of its parts cannot be made. With upnp set,
// the port-mapping thread starts with the given configuration (the defaults
// when null).
xstun_client_t* xstun_client_create(xstun_result_cb cb, void* user_data, int upnp, const upnp_config* config);
// One pass of the event loop: timers, then socket events for at most
// max_wait.
int client_handle_events(xstun_client_t* client, const pj_time_val* max_wait);
// Races still running (each ends on its own thread within its budget).
int xstun_client_races(xstun_client_t* client);
// Calls the result callback with the client's lock held.
void xstun_client_report(xstun_client_t* client, connecter* link, pj_int64_t fd, trav_status_t status);
