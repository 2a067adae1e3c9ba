#pragma once
// TCP hole punching: listen on the control link's local port, connect from
// it to the device's predicted ports and to its UPnP mapping; the first
// socket accepted or connected wins. Each race runs on a thread of its own.

#include "nat2/pj2/xstun_client.h"
#include "nat2/pj2/xstun_msg.h"

struct connecter;

enum { NAT_TRAV_CONNECTS = 3 };

// How long a race waits: the select budget (5000 ms), the longest start
// offset waited (500 ms) and, in mode 1, the pause before each predicted
// connect (100 ms).
struct nat_trav_times {
    int budget_ms;
    int max_wait_ms;
    int step_ms;
};
void nat_trav_times_defaults(nat_trav_times* times);

struct nat_trav_t {
    xstun_client_t* client;
    pj_int64_t start_sec;
    pj_int64_t start_msec;
    pj_pool_t* pool;
    pj_sock_t sock[NAT_TRAV_CONNECTS];
    pj_sock_t upnp_sock;
    pj_sock_t spare_sock;
    pj_sock_t listen_sock;
    pj_sock_t accept_sock;
    pj_sock_t winner;
    xstun_peer_info peer; // ports in host order
    connecter* link;      // cleared when the link goes first
    char sn[XSTUN_SN_MAX]; // the link's serial-number field, sent on the UPnP path
    int mode;
    int budget_ms;    // the nat_trav_times of the race
    int max_wait_ms;
    int step_ms;
    pj_thread_t* thread;
};

nat_trav_t* nat_trav_new(xstun_client_t* client, const xstun_peer_info* peer, const pj_sockaddr_in* local,
                         connecter* link);
pj_status_t nat_trav_start_thread(nat_trav_t* trav);
pj_sock_t nat_trav_statr(nat_trav_t* trav);
void nat_trav_destory(nat_trav_t* trav);

// The predicted ports a race connects to: one for a delta of 0, else three,
// the delta capped at 1 from above. Returns their number.
int nat_trav_targets(pj_int16_t delta, pj_uint16_t predict_port, pj_uint16_t ports[NAT_TRAV_CONNECTS]);

pj_sock_t trv_socket_tcp(const pj_sockaddr_in* local);
pj_status_t trv_sock_listen(pj_sock_t sock);
pj_status_t trv_sock_connect(pj_sock_t sock, const char* ip, int ip_len, pj_uint16_t port);

int _jsocket_set_nonblocking(pj_sock_t sock);
int _jsocket_set_reuseport(pj_sock_t sock, int on);
int _jsocket_set_nodelay(pj_sock_t sock, int on);
