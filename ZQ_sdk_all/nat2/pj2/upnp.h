#pragma once
// UPnP port mapping: a thread that keeps a TCP mapping from a random
// external port to a listener of this side open on the gateway for the life
// of the process, and publishes the external address and port. A peer that
// connects through the mapping sends its serial number and is reported with
// status 7.

#include "nat2/pj2/xstun_client.h"

struct upnp_config {
    const char* desc_url;     // the gateway's description URL; null: SSDP discovery
    int discover_delay_ms;    // 2000
    int check_interval_ms;    // 30000: between checks of a mapping
    int conflict_wait_ms;     // 1000: after a 718 answer
    int retry_wait_ms;        // 30000: before a new cycle
    int max_inbound;          // inbound connections served at once
    int enabled;              // 0: no mapping thread at all
};
void upnp_config_defaults(upnp_config* config);

struct upnp_state {
    xstun_client_t* client;
    pj_pool_t* pool;
    char ext_addr[47];
    char ext_port[7];
    pj_lock_t* lock; // "upnp_lock"
    int stop; // atomic loads and stores only: the thread polls it
    upnp_config config;
    char desc_url[256];
    pj_thread_t* thread;
    int inbound; // inbound connections being served
};

// Prepares the process-wide record; with start set also starts the thread.
int upnp_init(xstun_client_t* client, int start, const upnp_config* config);
// The process-wide record (null before upnp_init).
upnp_state* upnp_global(void);
// Same for a record of the caller's (tests run a mapping thread of their own).
int upnp_state_init(upnp_state* state, xstun_client_t* client, int start, const upnp_config* config);
// Sets the stop flag, waits for the thread and the inbound readers, and
// releases the record's pool.
void upnp_state_stop(upnp_state* state);

int upnp_get_mapped_addr(char* addr, int* port);
int upnp_set_mapped_addr(const char* addr, const char* port);
int upnp_state_get_mapped_addr(upnp_state* state, char* addr, int* port);
int upnp_state_set_mapped_addr(upnp_state* state, const char* addr, const char* port);

// A random external port in 0..32767 (0 lets the gateway choose).
int upnp_random_ext_port(void);
