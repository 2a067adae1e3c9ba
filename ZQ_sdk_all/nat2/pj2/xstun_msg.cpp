// Building, checking and decoding the NAT server's records.

#include "nat2/pj2/xstun_msg.h"

#include "device/connect_info_t.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#undef THIS_FILE  // each file names itself in the log
// Builds the records sent to the NAT server and turns its answers into results and peer data. Each
// builder starts with xstun_msg_init, which clears the record and derives the transaction id from
// the serial number, then appends fixed-size attributes through xstun_msg_add_attr. For an answer,
// xstun_msg_peer_decode has xstun_msg_peer_check recompute that id from the same serial number,
// then maps the type to a result and reads the attributes. Numbers are copied in the host's byte
// order, while ports stay in network order. The one thing kept between calls is a warning count
// owned by the caller.
#define THIS_FILE "xstun_msg"

namespace {

// Pads the serial number in xstun_make_tsx_id and also supplies the id's four fixed bytes.
constexpr char k_filler[] = "wqvo";

// These helpers use memcpy because a field's offset in the value bytes need not suit its
// alignment.
void put_u16(pj_uint8_t* p, pj_uint16_t v) { memcpy(p, &v, 2); }
void put_u32(pj_uint8_t* p, pj_uint32_t v) { memcpy(p, &v, 4); }
void put_i64(pj_uint8_t* p, pj_int64_t v) { memcpy(p, &v, 8); }
pj_uint16_t get_u16(const pj_uint8_t* p) { pj_uint16_t v; memcpy(&v, p, 2); return v; }
pj_uint32_t get_u32(const pj_uint8_t* p) { pj_uint32_t v; memcpy(&v, p, 4); return v; }
pj_int64_t get_i64(const pj_uint8_t* p) { pj_int64_t v; memcpy(&v, p, 8); return v; }

bool sn_length_ok(int len)
{
    return len >= 1 && len <= XSTUN_SN_MAX;
}

// Text of at most n characters of src, zero-padded to the 32 value bytes.
void put_text(xstun_attr* attr, const char* src, size_t n)
{
    // Cleared first because callers reuse one attribute for several texts, and a short one must
    // not keep the tail of a longer one. A text of 32 characters fills the value without a
    // terminator.
    memset(attr->value, 0, sizeof(attr->value));
    if (src)
        memcpy(attr->value, src, strnlen(src, n < size_t{XSTUN_ATTR_VALUE_SIZE} ? n : size_t{XSTUN_ATTR_VALUE_SIZE}));
}

// Called after xstun_msg_init, which has refused a null serial number and a length outside 1 to
// XSTUN_SN_MAX.
int add_sn_attr(xstun_msg* msg, const char* sn, int sn_len)
{
    xstun_attr attr{};
    attr.type = XSTUN_ATTR_SN;
    put_text(&attr, sn, static_cast<size_t>(sn_len));
    if (xstun_msg_add_attr(msg, &attr) != 0) {
        PJ_LOG(3, (THIS_FILE, "ERROR: add sn attribute failed"));
        return -1;
    }
    return 0;
}

// Address attribute from a dotted text and a port as carried; false when the
// text does not convert.
bool make_addr_attr(xstun_attr* attr, pj_uint16_t type, const xstun_addr_info* a)
{
    pj_str_t text{const_cast<char*>(a->ip), a->ip_len};
    pj_in_addr in = pj_inet_addr(&text);
    if (in.s_addr == INADDR_NONE)
        return false;
    memset(attr, 0, sizeof(*attr));
    attr->type = type;
    attr->value[1] = 1;
    // read_addr_attr relies on this layout: the port in bytes 2 and 3, the address in bytes 4 to
    // 7, both in network order.
    memcpy(attr->value + 2, &a->port, 2);
    memcpy(attr->value + 4, &in.s_addr, 4);
    return true;
}

// Reverses make_addr_attr. The port is not converted, so users of the structure call pj_ntohs
// themselves.
void read_addr_attr(const xstun_attr* attr, xstun_addr_info* a)
{
    // The longest dotted text has 15 characters and a terminator.
    memset(a->ip, 0, 16);
    pj_in_addr in;
    memcpy(&in.s_addr, attr->value + 4, 4);
    pj_inet_ntop2(AF_INET, &in, a->ip, sizeof(a->ip));
    a->ip_len = static_cast<int>(strlen(a->ip));
    memcpy(&a->port, attr->value + 2, 2);
}

// Ignores case, as the transaction id does: "abc1" matches "ABC1", but "ABC" does not. Both
// lengths are bounded because neither text has to be terminated.
bool same_sn(const pj_uint8_t* value, const char* sn, int sn_len)
{
    size_t n = strnlen(reinterpret_cast<const char*>(value), XSTUN_ATTR_VALUE_SIZE);
    if (!sn || sn_len < 0 || n != strnlen(sn, static_cast<size_t>(sn_len)))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (toupper(value[i]) != toupper(static_cast<unsigned char>(sn[i])))
            return false;
    return true;
}

// Maps a header type to the code the caller acts on. A type missing here counts as refused, so a
// new answer has to be listed before xstun_msg_peer_decode lets it through.
int decode_result(pj_uint16_t type)
{
    switch (type) {
    case XSTUN_REGISTER_NATSERV_RESPONSE: return XSTUN_DECODE_REGISTER;
    case XSTUN_PINGPONG: return XSTUN_DECODE_PINGPONG;
    case XSTUN_PREDICT_RESPONSE: return XSTUN_DECODE_PREDICT;
    case XSTUN_CTRLING_INFO: return XSTUN_DECODE_CTRLING_INFO;
    case XSTUN_CTRLLED_INFO: return XSTUN_DECODE_CTRLLED_INFO;
    case XSTUN_TRAV_REFUSED: return XSTUN_DECODE_TRAV_REFUSED;
    case XSTUN_RELAYSERV_AUTH_ACK: return XSTUN_DECODE_RELAY_AUTH;
    case XSTUN_RELAYSERV_ALLOC_ACK: return XSTUN_DECODE_RELAY_ALLOC;
    case XSTUN_RELAYSERV_FREE_ACK: return XSTUN_DECODE_RELAY_FREE;
    case XSTUN_RELAYSERV_ADD_ACK: return XSTUN_DECODE_RELAY_ADD;
    case XSTUN_RELAYSERV_DEL_ACK: return XSTUN_DECODE_RELAY_DEL;
    case XSTUN_ACCEPTED: return XSTUN_DECODE_ACCEPTED;
    default: return XSTUN_DECODE_REFUSED;
    }
}

// (requester − server) in milliseconds, wrapping rather than overflowing on
// values no clock produces.
pj_int32_t clock_offset(const pj_uint8_t* v)
{
    // Requester 10 s 200 ms against server 8 s 700 ms gives 2 s and -500 ms, then 1 s and 500 ms
    // below, so the result is 1500.
    pj_uint64_t sec = static_cast<pj_uint64_t>(get_i64(v + 4)) - static_cast<pj_uint64_t>(get_i64(v + 20));
    pj_int32_t srv_msec;
    memcpy(&srv_msec, v + 28, 4);
    pj_uint64_t msec = static_cast<pj_uint64_t>(get_i64(v + 12)) - static_cast<pj_uint64_t>(pj_int64_t{srv_msec});
    auto s = static_cast<pj_int64_t>(sec);
    auto ms = static_cast<pj_int64_t>(msec);
    // Moves whole seconds out of the milliseconds: 2300 adds 2 to s and leaves 300.
    s = static_cast<pj_int64_t>(static_cast<pj_uint64_t>(s) + static_cast<pj_uint64_t>(ms / 1000));
    ms %= 1000;
    // Gives both parts the same sign without changing their total.
    if (s > 0 && ms < 0) {
        s -= 1;
        ms += 1000;
    } else if (s < 0 && ms > 0) {
        s += 1;
        ms -= 1000;
    }
    // The low 32 bits are kept, so offsets beyond about 24.8 days wrap.
    return static_cast<pj_int32_t>(
        static_cast<pj_uint32_t>(static_cast<pj_uint64_t>(s) * 1000u + static_cast<pj_uint64_t>(ms)));
}

} // namespace

// The length is taken from the stored text, so it stays right when ip was cut to fit. A null ip
// gives an empty text. The port has to be in network order already.
void xstun_addr_set(xstun_addr_info* a, const char* ip, pj_uint16_t port_net)
{
    memset(a->ip, 0, sizeof(a->ip));
    snprintf(a->ip, sizeof(a->ip), "%s", ip ? ip : "");
    a->ip_len = static_cast<int>(strlen(a->ip));
    a->port = port_net;
}

// Depends on nothing but the serial number, so a request and the later check of its answer get the
// same id without stored state. Upper-casing makes "ab" and "AB" agree.
void xstun_make_tsx_id(const char* sn, int sn_len, pj_uint8_t id[XSTUN_TSX_ID_SIZE])
{
    char upper[XSTUN_SN_MAX] = {};
    // A negative length counts as 0 and one above XSTUN_SN_MAX is cut, which keeps the copy within
    // upper.
    size_t n = sn ? strnlen(sn, sn_len < 0 ? 0 : (sn_len > XSTUN_SN_MAX ? XSTUN_SN_MAX : sn_len)) : 0;
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (size_t i = 0; i < n; ++i)
        upper[i] = static_cast<char>(toupper(static_cast<unsigned char>(sn[i])));
    pj_uint8_t work[256];
    // The filler goes in first and the serial number over its start; the other order would erase
    // the serial number.
    for (int i = 0; i < 256; ++i)
        work[i] = static_cast<pj_uint8_t>(k_filler[i % 4]);
    memcpy(work, upper, n);
    // Adds two bytes of work modulo 256. For "AB", id[0] is 'A' (65) plus work[256 / 12], which is
    // work[21], 'q' (113), so 178. The loop ends at 10 because 11 would read work[256], past the
    // end.
    for (int i = 0; i <= 10; ++i)
        id[i] = static_cast<pj_uint8_t>(work[i] + work[256 / (12 - i)]);
    // Has to follow the loop: it replaces the sums at 1, 3 and 7 and supplies byte 11, which the
    // loop does not reach.
    id[1] = static_cast<pj_uint8_t>(k_filler[0]);
    id[3] = static_cast<pj_uint8_t>(k_filler[1]);
    id[7] = static_cast<pj_uint8_t>(k_filler[2]);
    id[11] = static_cast<pj_uint8_t>(k_filler[3]);
}

// The arguments are checked before anything is written, so a failed call leaves msg as it was. On
// success the attribute count is 0 and the next attribute goes into the first slot.
int xstun_msg_init(xstun_msg* msg, pj_uint16_t type, const char* sn, int sn_len)
{
    if (!msg) {
        PJ_LOG(3, (THIS_FILE, "ERROR: xstun_msg_init message is null"));
        return -1;
    }
    if (!sn || !sn_length_ok(sn_len)) {
        PJ_LOG(3, (THIS_FILE, "ERROR: xtun_msg_init device sn length[%d] should between(1 - %d)", sn_len,
                   XSTUN_SN_MAX));
        return -1;
    }
    memset(msg, 0, sizeof(*msg));
    msg->hdr.type = type;
    msg->hdr.magic = XSTUN_MAGIC;
    xstun_make_tsx_id(sn, sn_len, msg->hdr.tsx_id);
    return 0;
}

// The attribute count is also the index of the next free slot. It is checked before the write, so
// a full record stays unchanged, and the value is copied, so the caller may reuse attr.
int xstun_msg_add_attr(xstun_msg* msg, const xstun_attr* attr)
{
    if (!msg) {
        PJ_LOG(3, (THIS_FILE, "ERROR: xstun_msg_add_attr message is null"));
        return -1;
    }
    if (!attr) {
        PJ_LOG(3, (THIS_FILE, "ERROR: xstun_msg_add_attr attr is null"));
        return -1;
    }
    if (msg->hdr.attr_count >= XSTUN_MAX_ATTR) {
        PJ_LOG(3, (THIS_FILE, "ERROR: xstun_msg_add_attr. max attr number %d\n", XSTUN_MAX_ATTR));
        return -1;
    }
    xstun_attr& slot = msg->attr[msg->hdr.attr_count];
    slot.type = attr->type;
    slot.length = attr->length;
    memcpy(slot.value, attr->value, sizeof(slot.value));
    msg->hdr.attr_count++;
    return 0;
}

// Carries the serial number as its one attribute. A null sn passes the length check here but is
// refused by xstun_msg_init.
int xstun_creagte_msg_request_pingpong(xstun_msg* msg, const char* sn, int sn_len)
{
    if (!msg) {
        PJ_LOG(3, (THIS_FILE, "ERROR: xstun_creagte_msg_request_pingpong msg is null"));
        return -1;
    }
    if (!sn_length_ok(sn_len)) {
        PJ_LOG(3, (THIS_FILE, "ERROR: xstun_creagte_msg_request_pingpong sn length should between(1 - %d",
                   XSTUN_SN_MAX));
        return -1;
    }
    if (xstun_msg_init(msg, XSTUN_PINGPONG_REQUEST, sn, sn_len) != 0) {
        PJ_LOG(3, (THIS_FILE, "ERROR: create request pingpong message init failed"));
        return -1;
    }
    return add_sn_attr(msg, sn, sn_len);
}

// Takes the same steps as the ping-pong request, with a different header type.
int xstun_create_msg_request_predict(xstun_msg* msg, const char* sn, int sn_len)
{
    if (!msg) {
        PJ_LOG(3, (THIS_FILE, "ERROR: xstun_create_msg_request_predict msg is null"));
        return -1;
    }
    if (!sn_length_ok(sn_len)) {
        PJ_LOG(3, (THIS_FILE, "ERROR: xstun_create_msg_request_predict sn length should between(1 - %d",
                   XSTUN_SN_MAX));
        return -1;
    }
    if (xstun_msg_init(msg, XSTUN_PREDICT_REQUEST, sn, sn_len) != 0) {
        PJ_LOG(3, (THIS_FILE, "ERROR: create request predict message init failed"));
        return -1;
    }
    return add_sn_attr(msg, sn, sn_len);
}

// Appends the serial number, five addresses and the connection data, seven attributes in all. One
// address that does not convert fails the whole call and leaves the record partly filled, so msg
// is usable only after a return of 0.
int xstun_create_msg_notify_ctrolled(xstun_msg* msg, const char* sn, int sn_len, const xstun_peer_info* own)
{
    if (!own || xstun_msg_init(msg, XSTUN_NOTIFY_CTRLLED, sn, sn_len) != 0) {
        PJ_LOG(3, (THIS_FILE, "ERROR: initialize notify controlled message failed"));
        return -1;
    }
    if (add_sn_attr(msg, sn, sn_len) != 0)
        return -1;

    struct entry {
        pj_uint16_t type;
        const xstun_addr_info* addr;
        const char* bad_text;
        const char* add_text;
    };
    // The table's order is the order in the record; xstun_msg_peer_decode goes by type and not by
    // position.
    const entry entries[] = {
        {XSTUN_ATTR_LOCAL, &own->local, "ERROR: xstun_create_msg_notify_ctrolled local ip address %s",
         "ERROR: xstun_create_msg_notify_ctrolled add local transport attr failed"},
        {XSTUN_ATTR_PREDICT, &own->predict, "ERROR: xstun_create_msg_notify_ctrolled predict ip address %s",
         "ERROR: xstun_create_msg_notify_ctrolled add predict transport attr failed"},
        {XSTUN_ATTR_RELAYSERV, &own->relayserv,
         "ERROR: xstun_create_msg_notify_ctrolled relay server ip address %s",
         "ERROR: xstun_create_msg_notify_ctrolled add relay server transport attr failed"},
        {XSTUN_ATTR_RELAY, &own->relay, "ERROR: xstun_create_msg_notify_ctrolled relay ip address %s",
         "ERROR: xstun_create_msg_notify_ctrolled add relay transport attr failed"},
    };
    xstun_attr attr;
    for (const entry& e : entries) {
        if (!make_addr_attr(&attr, e.type, e.addr)) {
            PJ_LOG(3, (THIS_FILE, e.bad_text, e.addr->ip));
            return -1;
        }
        if (xstun_msg_add_attr(msg, &attr) != 0) {
            PJ_LOG(3, (THIS_FILE, "%s", e.add_text));
            return -1;
        }
    }

    printf("_______________upnp_ip:%s_-\n", own->upnp.ip);
    if (!make_addr_attr(&attr, XSTUN_ATTR_UPNP, &own->upnp)) {
        PJ_LOG(3, (THIS_FILE, "ERROR: xstun_create_msg_notify_controlled upnp ip address %s", own->upnp.ip));
        return -1;
    }
    if (xstun_msg_add_attr(msg, &attr) != 0) {
        PJ_LOG(3, (THIS_FILE, "ERROR: add upnp message attribute failed"));
        return -1;
    }

    memset(&attr, 0, sizeof(attr));
    attr.type = XSTUN_ATTR_HOWCONN;
    // The offsets have to match the XSTUN_ATTR_HOWCONN case of the decoder. The delta is cut to 16
    // bits: -2 travels as 65534 and the decoder's cast to pj_int16_t restores it. Bytes 12 to 19,
    // read there as the start time, stay zero.
    put_u16(attr.value + 0, static_cast<pj_uint16_t>(own->is_nated));
    put_u16(attr.value + 2, static_cast<pj_uint16_t>(own->predict_delta));
    put_u32(attr.value + 4, own->one);
    put_u32(attr.value + 8, own->policy);
    put_u32(attr.value + 20, own->time_path);
    if (xstun_msg_add_attr(msg, &attr) != 0) {
        PJ_LOG(3, (THIS_FILE, "ERROR: add howconn message attribute failed"));
        return -1;
    }
    return 0;
}

// Carries two texts, the serial number and a block of results. A null text goes out as zeros and
// one above 32 characters is cut. A null sn counts as length 0, which xstun_msg_init refuses.
int xstun_create_msg_report(xstun_msg* msg, const char* sn, const char* text_a, const char* text_b,
                            int own_delta, int peer_delta, pj_uint32_t elapsed_ms, pj_uint32_t one,
                            pj_uint32_t status)
{
    // A record that could not be initialised is not built further.
    if (xstun_msg_init(msg, XSTUN_REPORT, sn, sn ? static_cast<int>(strlen(sn)) : 0) != 0)
        return -1;
    xstun_attr attr{};
    attr.type = XSTUN_ATTR_REPORT_A;
    put_text(&attr, text_a, XSTUN_ATTR_VALUE_SIZE);
    if (xstun_msg_add_attr(msg, &attr) != 0)
        return -1;
    attr.type = XSTUN_ATTR_REPORT_B;
    put_text(&attr, text_b, XSTUN_ATTR_VALUE_SIZE);
    if (xstun_msg_add_attr(msg, &attr) != 0)
        return -1;
    attr.type = XSTUN_ATTR_SN;
    put_text(&attr, sn, XSTUN_ATTR_VALUE_SIZE);
    if (xstun_msg_add_attr(msg, &attr) != 0)
        return -1;
    // No put_text call clears the value this time, so without this the serial number would remain
    // in bytes 20 to 31.
    memset(&attr, 0, sizeof(attr));
    attr.type = XSTUN_ATTR_REPORT_RESULT;
    put_u32(attr.value + 0, status);
    put_u32(attr.value + 4, one);
    // A negative delta keeps its bit pattern: -1 travels as 0xffffffff.
    put_u32(attr.value + 8, static_cast<pj_uint32_t>(own_delta));
    put_u32(attr.value + 12, static_cast<pj_uint32_t>(peer_delta));
    put_u32(attr.value + 16, elapsed_ms);
    if (xstun_msg_add_attr(msg, &attr) != 0)
        return -1;
    return 0;
}

// Fills the requester's half of the value. clock_offset reads it back at the same offsets, 4 and
// 12, and expects the server's clock at 20 and 28, which are zero here.
void xstun_make_time_attr(xstun_attr* attr, const pj_time_val* now)
{
    memset(attr, 0, sizeof(*attr));
    attr->type = XSTUN_ATTR_TIME;
    put_i64(attr->value + 4, now->sec);
    put_i64(attr->value + 12, now->msec);
}

// Returns 1 for an answer that belongs to this serial number. Bit 0x0100 of the type has to be
// set: 0x8107 passes, 0x8007 would not. sn has to equal, apart from case, the one the request was
// built with, or the ids differ.
int xstun_msg_peer_check(const xstun_msg* msg, const char* sn, int sn_len, bool log)
{
    if (!msg)
        return 0;
    if (!(msg->hdr.type & 0x0100)) {
        if (log)
            PJ_LOG(3, (THIS_FILE,
                       "WARN: xstun_msg_peer_check, we only support message type BINDING RESPONSE now. hdr.type = "
                       "%d[0x%x]",
                       msg->hdr.type, msg->hdr.type));
        return 0;
    }
    if (msg->hdr.magic != XSTUN_MAGIC) {
        if (log)
            PJ_LOG(3, (THIS_FILE, "WARN: xstun_msg_peer_check, message magic[%d] error",
                       static_cast<int>(msg->hdr.magic)));
        return 0;
    }
    pj_uint8_t id[XSTUN_TSX_ID_SIZE];
    xstun_make_tsx_id(sn, sn_len, id);
    if (memcmp(id, msg->hdr.tsx_id, sizeof(id)) != 0) {
        if (log)
            PJ_LOG(3, (THIS_FILE, "WARN: xstun_msg_peer_check, message tsx_id error"));
        return 0;
    }
    return 1;
}

// The outputs, peer and warned may be null. An attribute that is absent leaves the caller's value
// as it was, and of a repeated one the last counts.
int xstun_msg_peer_decode(const xstun_msg* msg, const char* sn, int sn_len, pj_uint8_t mapped[XSTUN_MAPPED_SIZE],
                          pj_uint32_t* servid, pj_int32_t* clock_offset_ms, xstun_peer_info* peer,
                          pj_uint32_t* warned)
{
    // A null counter logs everything; otherwise logging ends once the count is above 0, so a
    // stream of bad records does not flood the log. The choice is made once at entry, so the
    // messages about the first bad record come out together.
    const bool log = !warned || *warned == 0;
    auto refused = [warned] {
        if (warned)
            ++*warned;
        return XSTUN_DECODE_REFUSED;
    };
    if (!xstun_msg_peer_check(msg, sn, sn_len, log)) {
        if (log)
            PJ_LOG(3, (THIS_FILE, "WARN: xstun_msg_peer_decode failed"));
        return refused();
    }
    int result = decode_result(msg->hdr.type);
    if (result == XSTUN_DECODE_REFUSED) {
        if (log)
            PJ_LOG(3, (THIS_FILE, "ERROR: xstun_msg_peer_decode receive UNKNOWN message. message header type: 0x%x",
                       msg->hdr.type));
        return refused();
    }

    // Decoded into scratch copies: a refused record leaves the caller's
    // outputs as they were.
    pj_uint8_t s_mapped[XSTUN_MAPPED_SIZE];
    // The scratch copies start from the caller's values, so writing them back at the end changes
    // just what the record carried.
    pj_uint32_t s_servid = servid ? *servid : 0;
    pj_int32_t s_offset = clock_offset_ms ? *clock_offset_ms : 0;
    xstun_peer_info s_peer{};
    bool unknown_attr = false;
    if (mapped)
        memcpy(s_mapped, mapped, sizeof(s_mapped));
    else
        memset(s_mapped, 0, sizeof(s_mapped));
    if (peer)
        s_peer = *peer;

    // The count comes from the record itself, so it is capped before it indexes the array.
    pj_uint32_t count = msg->hdr.attr_count;
    if (count > XSTUN_MAX_ATTR)
        count = XSTUN_MAX_ATTR;
    for (pj_uint32_t i = 0; i < count; ++i) {
        const xstun_attr& a = msg->attr[i];
        switch (a.type) {
        case XSTUN_ATTR_MAPPED_ADDR: memcpy(s_mapped, a.value, XSTUN_MAPPED_SIZE); break;
        case XSTUN_ATTR_LOCAL: read_addr_attr(&a, &s_peer.local); break;
        case XSTUN_ATTR_PREDICT: read_addr_attr(&a, &s_peer.predict); break;
        case XSTUN_ATTR_RELAY: read_addr_attr(&a, &s_peer.relay); break;
        case XSTUN_ATTR_UPNP: read_addr_attr(&a, &s_peer.upnp); break;
        case XSTUN_ATTR_RELAYSERV: read_addr_attr(&a, &s_peer.relayserv); break;
        case XSTUN_ATTR_SN:
            // A record without this attribute passes on its transaction id alone. A mismatch
            // refuses the whole record, including attributes already read into the scratch copies.
            if (!same_sn(a.value, sn, sn_len)) {
                if (log)
                    PJ_LOG(3, (THIS_FILE, "ERROR xstun_msg_peer_decode peer uri error"));
                return refused();
            }
            break;
        case XSTUN_ATTR_HOWCONN:
            s_peer.is_nated = static_cast<pj_int16_t>(get_u16(a.value + 0));
            s_peer.predict_delta = static_cast<pj_int16_t>(get_u16(a.value + 2));
            s_peer.one = get_u32(a.value + 4);
            s_peer.policy = get_u32(a.value + 8);
            s_peer.start_sec = get_u32(a.value + 12);
            s_peer.start_msec = get_u32(a.value + 16);
            s_peer.time_path = get_u32(a.value + 20);
            break;
        case XSTUN_ATTR_SERVID: s_servid = get_u32(a.value); break;
        case XSTUN_ATTR_TIME: s_offset = clock_offset(a.value); break;
        default:
            if (log)
                PJ_LOG(3, (THIS_FILE, "WARN: xstun_msg_peer_decode receive UNKNOWN  ATTRIBUTE[0x%x]\n", a.type));
            // Does not refuse the record: the attribute is skipped and the rest is still decoded.
            unknown_attr = true;
            break;
        }
    }
    // Counted once per record, however many unknown attributes it had. A refused record has
    // returned before this and was counted by refused().
    if (unknown_attr && warned)
        ++*warned;
    if (mapped)
        memcpy(mapped, s_mapped, sizeof(s_mapped));
    if (servid)
        *servid = s_servid;
    if (clock_offset_ms)
        *clock_offset_ms = s_offset;
    if (peer)
        *peer = s_peer;
    return result;
}

// Ports appear as carried and then in host order: on a little-endian machine port 80 prints as
// 20480[host: 80].
void xstun_dump_peer_info(const xstun_peer_info* info)
{
    if (!info)
        return;
    const struct {
        const char* format;
        const xstun_addr_info* a;
    } lines[] = {
        {"   predict-addr     ip: %.*s, port: %5d[host: %5d]", &info->predict},
        {"   relayserv-addr   ip: %.*s, port: %5d[host: %5d]", &info->relayserv},
        {"   relay-addr       ip: %.*s, port: %5d[host: %5d]", &info->relay},
        {"   upnp-addr        ip: %.*s, port: %5d[host: %5d]", &info->upnp},
    };
    for (const auto& l : lines) {
        // printf takes a negative precision as none and would read on to a terminator, so the
        // length is held within 0 to 63.
        int len = l.a->ip_len < 0 ? 0 : (l.a->ip_len > 63 ? 63 : l.a->ip_len);
        PJ_LOG(3, ("", l.format, len, l.a->ip, l.a->port, pj_ntohs(l.a->port)));
    }
    PJ_LOG(3, ("", "   is_nated: %s, predict_delta: %d, time_path: %d", info->is_nated ? "yes" : "no",
               info->predict_delta, static_cast<int>(info->time_path)));
    PJ_LOG(3, ("", "   policy: %s", zq_connect_policy_text(static_cast<int32_t>(info->policy))));
    PJ_LOG(3, ("", "   start time[natserver time]: %d:%d\n", static_cast<int>(info->start_sec),
               static_cast<int>(info->start_msec)));
}
