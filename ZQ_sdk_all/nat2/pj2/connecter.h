#pragma once
// Links to the NAT server over active sockets on the client's I/O queue: the
// control link "CTRLING" (predicts this side's public port on P and P+2,
// notifies the server, receives the device's endpoints and starts the race)
// and the short "REPORT" link that carries a timing report.

#include "nat2/pj2/nat_trav.h"
#include "nat2/pj2/xstun_client.h"
#include "nat2/pj2/xstun_msg.h"

struct connecter {
    pj_pool_t* pool;
    pj_str_t name;
    pj_sock_t fd;
    pj_activesock_t* asock;
    pj_sockaddr_in remote;
    pj_sockaddr_in local;
    pj_sockaddr_in mapped;
    xstun_client_t* client;
    int sock_type;
    pj_timer_entry timer;     // the time limit
    pj_timer_entry keepalive; // keep-alive of a registered side
    char sn[XSTUN_SN_MAX + 1];
    char peer_sn[XSTUN_SN_MAX + 1]; // what an inbound UPnP peer sent
    xstun_peer_info own;
    xstun_peer_info peer;
    pj_sockaddr_in first_mapped;
    int phase;
    pj_time_val start_time;
    pj_time_val connected_time;
    pj_int64_t clock_offset;
    pj_uint32_t time_path;
    char relay[46];
    pj_uint16_t relay_port;
    int policy;
    xstun_msg* report_msg;
    void* owner;
    nat_trav_t* trav; // the race started by this link while it runs
    pj_activesock_cb cb;
    int keepalive_ms;
    nat_trav_times race_times; // of the race this link starts
    pj_uint32_t notifies;       // NOTIFY-CONTROLLED records sent (one per traversal)
    pj_uint32_t predict_repeats; // PREDICT answers after it, ignored
    pj_size_t send_peak;        // most bytes its socket held unsent after a send
    pj_time_val deadline;       // the time limit on the monotonic clock (0: none)
    pj_uint32_t warned;         // records refused or with unknown parts (the first one logged)
    pj_uint32_t logged;         // kinds of record already logged, one bit each
    pj_uint32_t unlogged;       // records handled without a line of their own
};

connecter* connecter_new(xstun_client_t* client, const char* name, const pj_sockaddr_in* remote,
                         const pj_sockaddr_in* local, int sock_type, const pj_activesock_cb* cb);
pj_status_t connecter_start(connecter* link);
int connecter_reconnect(connecter* link, const pj_activesock_cb* cb);
void connecter_destroy(connecter* link);
void connecter_set_sn(connecter* link, const char* sn);
void connecter_set_user_data(connecter* link, void* owner);
void* connecter_get_user_data(connecter* link);
void connecter_set_relay(connecter* link, const char* relay, pj_uint16_t port, int policy);
pj_int16_t connecter_get_own_delta(connecter* link);
pj_int16_t connecter_get_peer_delta(connecter* link);

// The race's timing for this link (nat_trav_times_defaults unless set).
void connecter_set_race_times(connecter* link, const nat_trav_times* times);

// The control link; a datagram link (SOCK_DGRAM) sends its requests to the
// remote address and reads one record from each datagram.
connecter* ctrling_connect(xstun_client_t* client, const pj_sockaddr_in* local, const pj_sockaddr_in* remote,
                           int time_limit_ms, int sock_type = SOCK_STREAM);
connecter* report_connect(xstun_client_t* client, const pj_sockaddr_in* remote, int time_limit_ms, const char* sn,
                          const char* text_a, const char* text_b, int own_delta, int peer_delta,
                          pj_uint32_t elapsed_ms, pj_uint32_t one, pj_uint32_t status);

pj_bool_t ctrling_hand_msg(const xstun_msg* msg, connecter* link);
