#pragma once
// The 384-byte records exchanged with the NAT server: little-endian memory
// images of a STUN-like header and ten 36-byte attribute slots, with a
// transaction id derived from the device serial number. Builders of the
// requests this side sends, the check and decoder of what the server sends,
// and the endpoint record the decoder fills.

#include "nat2/pj2/pjlib.h"

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "records are little-endian memory images");

enum {
    XSTUN_MSG_SIZE = 384,
    XSTUN_MAX_ATTR = 10,
    XSTUN_ATTR_VALUE_SIZE = 32,
    XSTUN_SN_MAX = 32,
    XSTUN_TSX_ID_SIZE = 12,
    XSTUN_MAPPED_SIZE = 20,
};
constexpr pj_uint32_t XSTUN_MAGIC = 0x2112A442;

// Message types.
enum : pj_uint16_t {
    XSTUN_PINGPONG_REQUEST = 0x8002,
    XSTUN_PREDICT_REQUEST = 0x8003,
    XSTUN_NOTIFY_CTRLLED = 0x8004,
    XSTUN_REPORT = 0x8008,
    XSTUN_REGISTER_NATSERV_RESPONSE = 0x8101,
    XSTUN_PINGPONG = 0x8102,
    XSTUN_PREDICT_RESPONSE = 0x8103,
    XSTUN_CTRLING_INFO = 0x8104,
    XSTUN_CTRLLED_INFO = 0x8105,
    XSTUN_TRAV_REFUSED = 0x8107,
    XSTUN_RELAYSERV_AUTH_ACK = 0x8181,
    XSTUN_RELAYSERV_ALLOC_ACK = 0x8182,
    XSTUN_RELAYSERV_FREE_ACK = 0x8183,
    XSTUN_RELAYSERV_ADD_ACK = 0x8189,
    XSTUN_RELAYSERV_DEL_ACK = 0x818A,
    XSTUN_ACCEPTED = 0x81E0,
};

// Attribute types.
enum : pj_uint16_t {
    XSTUN_ATTR_MAPPED_ADDR = 0x0001,
    XSTUN_ATTR_LOCAL = 0xC000,
    XSTUN_ATTR_PREDICT = 0xC001,
    XSTUN_ATTR_RELAY = 0xC002,
    XSTUN_ATTR_UPNP = 0xC003,
    XSTUN_ATTR_SN = 0xC004,
    XSTUN_ATTR_HOWCONN = 0xC005,
    XSTUN_ATTR_SERVID = 0xC006,
    XSTUN_ATTR_TIME = 0xC007,
    XSTUN_ATTR_RELAYSERV = 0xC008,
    XSTUN_ATTR_REPORT_B = 0xC00A,
    XSTUN_ATTR_REPORT_A = 0xC00B,
    XSTUN_ATTR_REPORT_RESULT = 0xC00E,
};

// Decode results.
enum {
    XSTUN_DECODE_REFUSED = 1,
    XSTUN_DECODE_PINGPONG = 0x20,
    XSTUN_DECODE_REGISTER = 0x21,
    XSTUN_DECODE_PREDICT = 0x22,
    XSTUN_DECODE_CTRLING_INFO = 0x23,
    XSTUN_DECODE_CTRLLED_INFO = 0x24,
    XSTUN_DECODE_RELAY_AUTH = 0xA0,
    XSTUN_DECODE_RELAY_ALLOC = 0xA1,
    XSTUN_DECODE_RELAY_FREE = 0xA2,
    XSTUN_DECODE_RELAY_ADD = 0xA3,
    XSTUN_DECODE_RELAY_DEL = 0xA4,
    XSTUN_DECODE_ACCEPTED = 0xA5,
    XSTUN_DECODE_TRAV_REFUSED = 0xA6,
};

struct xstun_attr {
    pj_uint16_t type;
    pj_uint16_t length; // always 0
    pj_uint8_t value[XSTUN_ATTR_VALUE_SIZE];
};

struct xstun_msg_hdr {
    pj_uint16_t type;
    pj_uint16_t length; // always 0
    pj_uint32_t magic;
    pj_uint8_t tsx_id[XSTUN_TSX_ID_SIZE];
    pj_uint32_t attr_count;
};

struct xstun_msg {
    xstun_msg_hdr hdr;
    xstun_attr attr[XSTUN_MAX_ATTR];
};
static_assert(sizeof(xstun_attr) == 36 && sizeof(xstun_msg_hdr) == 24 && sizeof(xstun_msg) == XSTUN_MSG_SIZE,
              "record layout");

// One endpoint: dotted address text and the port as carried (network order).
struct xstun_addr_info {
    char ip[64];
    int ip_len;
    pj_uint16_t port;
};

struct xstun_peer_info {
    xstun_addr_info local;
    xstun_addr_info predict;
    xstun_addr_info relayserv;
    xstun_addr_info relay;
    xstun_addr_info upnp;
    pj_int16_t is_nated;
    pj_int16_t predict_delta;
    pj_uint32_t one; // sent as 1, never read
    pj_uint32_t policy;
    pj_uint32_t start_sec;
    pj_uint32_t start_msec;
    pj_uint32_t time_path;
};

void xstun_addr_set(xstun_addr_info* a, const char* ip, pj_uint16_t port_net);

void xstun_make_tsx_id(const char* sn, int sn_len, pj_uint8_t id[XSTUN_TSX_ID_SIZE]);

int xstun_msg_init(xstun_msg* msg, pj_uint16_t type, const char* sn, int sn_len);
int xstun_msg_add_attr(xstun_msg* msg, const xstun_attr* attr);
int xstun_creagte_msg_request_pingpong(xstun_msg* msg, const char* sn, int sn_len);
int xstun_create_msg_request_predict(xstun_msg* msg, const char* sn, int sn_len);
int xstun_create_msg_notify_ctrolled(xstun_msg* msg, const char* sn, int sn_len, const xstun_peer_info* own);
int xstun_create_msg_report(xstun_msg* msg, const char* sn, const char* text_a, const char* text_b,
                            int own_delta, int peer_delta, pj_uint32_t elapsed_ms, pj_uint32_t one,
                            pj_uint32_t status);
// The time attribute of a request: this side's clock now.
void xstun_make_time_attr(xstun_attr* attr, const pj_time_val* now);

// 1 when the record is for this side, else 0 (logged unless log is false).
int xstun_msg_peer_check(const xstun_msg* msg, const char* sn, int sn_len, bool log = true);
// The decode result of the record's type, or 1 when it is refused; outputs
// change only when the record is accepted, and only for attributes it has.
// With warned given, a record that is refused or has unknown attributes adds
// 1 to it and is logged only while it is 0: a reader logs the first such
// record and counts the rest.
int xstun_msg_peer_decode(const xstun_msg* msg, const char* sn, int sn_len, pj_uint8_t mapped[XSTUN_MAPPED_SIZE],
                          pj_uint32_t* servid, pj_int32_t* clock_offset_ms, xstun_peer_info* peer,
                          pj_uint32_t* warned = nullptr);
void xstun_dump_peer_info(const xstun_peer_info* info);
