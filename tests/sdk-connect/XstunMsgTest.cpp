// The traversal records: building, the transaction id, checking and
// decoding, and what a hostile record cannot do.

#include "NatTestSupport.h"

#include "device/connect_info_t.h"
#include "nat2/pj2/xstun_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using nat_test::log_capture_t;

namespace {

const char k_sn[] = "ZQ0001abc";
// 9, without the terminating zero; the builders take the length separately.
const int k_sn_len = sizeof(k_sn) - 1;

// Ports are stored in network order. The negative predict_delta shows whether the sign survives
// the record, and the distinct addresses show up any two fields that get swapped.
xstun_peer_info sample_endpoint()
{
    xstun_peer_info p{};
    xstun_addr_set(&p.local, "192.168.1.20", pj_htons(4000));
    xstun_addr_set(&p.predict, "203.0.113.7", pj_htons(40002));
    xstun_addr_set(&p.relayserv, "0.0.0.0", pj_htons(9768));
    xstun_addr_set(&p.relay, "127.0.0.1", pj_htons(9768));
    xstun_addr_set(&p.upnp, "0.0.0.0", 0);
    p.predict_delta = -2;
    p.one = 1;
    p.policy = 7;
    p.time_path = 31;
    return p;
}

// A received record of the given type for k_sn.
xstun_msg received(pj_uint16_t type)
{
    xstun_msg m;
    // An EXPECT, because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_EQ(0, xstun_msg_init(&m, type, k_sn, k_sn_len));
    return m;
}

} // namespace

TEST(XstunMsgTest, SerialNumberLengthOutsideOneTo32FailsEveryBuilder)
{
    xstun_peer_info own = sample_endpoint();
    // 33 characters, one more than the longest serial number accepted.
    const char sn33[] = "123456789012345678901234567890123";
    struct row {
        int len;
        // Text that has to appear in the log when the builder refuses. The wording differs between
        // builders, so it also tells which of the checks was hit.
        const char* line;
        std::function<int(xstun_msg*, int)> build;
    } rows[] = {
        {0, "sn length should between(1 - 32", [](xstun_msg* m, int n) { return xstun_creagte_msg_request_pingpong(m, "", n); }},
        {33, "xstun_creagte_msg_request_pingpong sn length should between(1 - 32",
         [&](xstun_msg* m, int n) { return xstun_creagte_msg_request_pingpong(m, sn33, n); }},
        {0, "xstun_create_msg_request_predict sn length should between(1 - 32",
         [](xstun_msg* m, int n) { return xstun_create_msg_request_predict(m, "", n); }},
        {33, "xstun_create_msg_request_predict sn length should between(1 - 32",
         [&](xstun_msg* m, int n) { return xstun_create_msg_request_predict(m, sn33, n); }},
        {0, "xtun_msg_init device sn length[0] should between(1 - 32)",
         [&](xstun_msg* m, int n) { return xstun_create_msg_notify_ctrolled(m, "", n, &own); }},
        {33, "xtun_msg_init device sn length[33] should between(1 - 32)",
         [&](xstun_msg* m, int n) { return xstun_create_msg_notify_ctrolled(m, sn33, n, &own); }},
        {33, "xtun_msg_init device sn length[33] should between(1 - 32)",
         [&](xstun_msg* m, int) { return xstun_create_msg_report(m, sn33, "a", "b", 0, 0, 0, 1, 0); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        // A new capture for each row, so that a message logged by an earlier row cannot satisfy
        // this one.
        log_capture_t log;
        xstun_msg m;
        EXPECT_EQ(-1, r.build(&m, r.len));
        EXPECT_TRUE(log.has(r.line)) << log.all();
    }
}

TEST(XstunMsgTest, RequestsCarryTheSerialNumberAndItsTransactionId)
{
    xstun_msg m;
    ASSERT_EQ(0, xstun_create_msg_request_predict(&m, k_sn, k_sn_len));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&m);
    // The type 0x8003 in little-endian order: low byte 0x03 first, then 0x80.
    EXPECT_EQ(0x03, bytes[0]);
    EXPECT_EQ(0x80, bytes[1]);
    // The OR is zero only when both bytes are zero.
    EXPECT_EQ(0, bytes[2] | bytes[3]);
    EXPECT_EQ(0x42, bytes[4]); // magic, little-endian
    EXPECT_EQ(0xA4, bytes[5]);
    EXPECT_EQ(0x12, bytes[6]);
    EXPECT_EQ(0x21, bytes[7]);
    EXPECT_EQ(1u, m.hdr.attr_count);
    EXPECT_EQ(XSTUN_ATTR_SN, m.attr[0].type);
    // Compared as a C string, which works because the bytes after the nine characters are zero.
    EXPECT_STREQ(k_sn, reinterpret_cast<const char*>(m.attr[0].value));
    // Free slots stay zero.
    for (size_t i = 24 + 36; i < sizeof(m); ++i)
        ASSERT_EQ(0, bytes[i]) << i;
    // Type 0x8003 lacks the bit 0x0100 that the check asks for, so a request that comes back to
    // its sender is not taken for an answer.
    EXPECT_EQ(0, xstun_msg_peer_check(&m, k_sn, k_sn_len)); // a request type is no answer
}

TEST(XstunMsgTest, TransactionIdFollowsTheSerialNumberNotItsCase)
{
    pj_uint8_t a[12], b[12], c[12];
    // The same serial number in two spellings, then one that differs in a digit. The first two
    // must give equal ids and the third another one.
    xstun_make_tsx_id("zq0001abc", 9, a);
    xstun_make_tsx_id("ZQ0001ABC", 9, b);
    xstun_make_tsx_id("ZQ0002ABC", 9, c);
    EXPECT_EQ(0, memcmp(a, b, 12));
    EXPECT_NE(0, memcmp(a, c, 12));
    EXPECT_EQ(a[3], c[3]); // a filler byte, whatever the serial number
    for (const pj_uint8_t* id : {a, c}) {
        EXPECT_EQ('w', id[1]);
        EXPECT_EQ('q', id[3]);
        EXPECT_EQ('v', id[7]);
        EXPECT_EQ('o', id[11]);
    }
    // Byte 0 of "ZQ..." is 'Z' + work[21], and work[21] is filler 'q'.
    EXPECT_EQ(static_cast<pj_uint8_t>('Z' + 'q'), a[0]);
}

TEST(XstunMsgTest, CheckAndDecodeByType)
{
    // `check` is 1 for an accepted record. `decode` is the code for the type, or 1 when the record
    // is refused. The two differ for types such as 0x0103, which pass the check and are still
    // unknown to the decoder.
    struct row {
        pj_uint16_t type;
        int check;
        int decode;
    } rows[] = {
        {0x8101, 1, 0x21}, {0x8102, 1, 0x20}, {0x8103, 1, 0x22}, {0x8104, 1, 0x23}, {0x8105, 1, 0x24},
        {0x8107, 1, 0xA6}, {0x8181, 1, 0xA0}, {0x8182, 1, 0xA1}, {0x8183, 1, 0xA2}, {0x8189, 1, 0xA3},
        {0x818A, 1, 0xA4}, {0x81E0, 1, 0xA5},
        {0x0103, 1, 1}, // passes the check, unknown type
        {0x8106, 1, 1}, {0x8185, 1, 1},
        {0x8003, 0, 1}, // no bit 0x0100: refused by the check
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.type);
        // The record carries no attributes, so the codes expected here depend on the type alone.
        xstun_msg m = received(r.type);
        EXPECT_EQ(r.check, xstun_msg_peer_check(&m, k_sn, k_sn_len));
        pj_uint8_t mapped[20] = {};
        pj_uint32_t servid = 0;
        pj_int32_t offset = 0;
        xstun_peer_info peer{};
        EXPECT_EQ(r.decode, xstun_msg_peer_decode(&m, k_sn, k_sn_len, mapped, &servid, &offset, &peer));
    }

    xstun_msg wrong_magic = received(0x8103);
    // Differs from the right magic 0x2112A442 in the lowest bit.
    wrong_magic.hdr.magic = 0x2112A443;
    xstun_msg wrong_id = received(0x8103);
    // Flipping one bit of the first byte is enough: the id must equal the one computed from the
    // serial number.
    wrong_id.hdr.tsx_id[0] ^= 1;
    log_capture_t log;
    EXPECT_EQ(0, xstun_msg_peer_check(&wrong_magic, k_sn, k_sn_len));
    EXPECT_TRUE(log.has("message magic"));
    EXPECT_EQ(0, xstun_msg_peer_check(&wrong_id, k_sn, k_sn_len));
    EXPECT_TRUE(log.has("WARN: xstun_msg_peer_check, message tsx_id error"));
    // Another case of the same serial number is the same side.
    xstun_msg m = received(0x8103);
    EXPECT_EQ(1, xstun_msg_peer_check(&m, "zq0001ABC", k_sn_len));
}

TEST(XstunMsgTest, EleventhAttributeIsRefused)
{
    // Starts with no attributes, so ten more fill it: 24 header bytes + 10 * 36 = 384, the whole
    // record.
    xstun_msg m = received(0x8103);
    xstun_attr a{};
    a.type = 0xC006;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(0, xstun_msg_add_attr(&m, &a));
    log_capture_t log;
    EXPECT_EQ(-1, xstun_msg_add_attr(&m, &a));
    // The refused add leaves the count at 10, so it still matches the slots in use.
    EXPECT_EQ(10u, m.hdr.attr_count);
    EXPECT_TRUE(log.has("ERROR: xstun_msg_add_attr. max attr number 10"));
}

TEST(XstunMsgTest, NotifyRoundTripsThroughTheDecoder)
{
    xstun_peer_info own = sample_endpoint();
    xstun_msg m;
    ASSERT_EQ(0, xstun_create_msg_notify_ctrolled(&m, k_sn, k_sn_len, &own));
    ASSERT_EQ(7u, m.hdr.attr_count);
    // The order on the wire is part of the check. Index 2 is 0xC001, the predicted address, whose
    // bytes are looked at below.
    const pj_uint16_t order[] = {0xC004, 0xC000, 0xC001, 0xC008, 0xC002, 0xC003, 0xC005};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(order[i], m.attr[i].type) << i;
    // Address value: 0, family 1, port and address in network order.
    EXPECT_EQ(0, m.attr[2].value[0]);
    EXPECT_EQ(1, m.attr[2].value[1]);
    // 40002 is 0x9C42, so the high byte 0x9C comes first.
    EXPECT_EQ(40002 >> 8, m.attr[2].value[2]);
    EXPECT_EQ(203, m.attr[2].value[4]);

    // The same attributes as the server sends them back.
    m.hdr.type = XSTUN_CTRLLED_INFO;
    xstun_peer_info peer{};
    pj_uint8_t mapped[20] = {};
    pj_uint32_t servid = 0;
    pj_int32_t offset = 0;
    ASSERT_EQ(0x24, xstun_msg_peer_decode(&m, k_sn, k_sn_len, mapped, &servid, &offset, &peer));
    EXPECT_STREQ("192.168.1.20", peer.local.ip);
    EXPECT_EQ(12, peer.local.ip_len);
    EXPECT_EQ(pj_htons(4000), peer.local.port);
    EXPECT_STREQ("203.0.113.7", peer.predict.ip);
    EXPECT_EQ(pj_htons(40002), peer.predict.port);
    EXPECT_EQ(-2, peer.predict_delta);
    EXPECT_EQ(7u, peer.policy);
    EXPECT_EQ(31u, peer.time_path);
    EXPECT_EQ(0u, peer.start_sec);
}

TEST(XstunMsgTest, NotifyRefusesAddressesThatAreNotDottedIpv4)
{
    // Three parts, a host name, the broadcast address, 16 characters without a valid form, and
    // nothing. The broadcast address is well formed but refused too; its value is the one
    // inet_addr returns for an error.
    const char* bad[] = {"1.2.3", "camera.example", "255.255.255.255", "1234567890.12345", ""};
    xstun_addr_info xstun_peer_info::*fields[] = {&xstun_peer_info::local, &xstun_peer_info::predict,
                                                  &xstun_peer_info::relayserv, &xstun_peer_info::relay,
                                                  &xstun_peer_info::upnp};
    for (auto field : fields) {
        for (const char* text : bad) {
            SCOPED_TRACE(text);
            // A fresh sample for each of the 5 * 5 combinations, so that exactly one address is
            // bad and the refusal can be put down to it.
            xstun_peer_info own = sample_endpoint();
            xstun_addr_set(&(own.*field), text, 0);
            xstun_msg m;
            EXPECT_EQ(-1, xstun_create_msg_notify_ctrolled(&m, k_sn, k_sn_len, &own));
        }
    }
}

TEST(XstunMsgTest, ForeignSerialNumberLeavesTheCallersRecordAlone)
{
    xstun_msg m = received(XSTUN_CTRLLED_INFO);
    xstun_attr a{};
    // The address stands before the serial number in the record. A decoder that stored attributes
    // as it met them would already have changed the caller's peer when it reached the foreign
    // serial number.
    a.type = XSTUN_ATTR_PREDICT;
    a.value[1] = 1;
    a.value[4] = 10;
    xstun_msg_add_attr(&m, &a);
    a = xstun_attr{};
    a.type = XSTUN_ATTR_SN;
    // Differs from k_sn in the last letter, 'd' instead of 'c'. Nine bytes are copied and the rest
    // of the value stays zero.
    memcpy(a.value, "ZQ0001abd", 9);
    xstun_msg_add_attr(&m, &a);

    xstun_peer_info peer = sample_endpoint();
    const xstun_peer_info before = peer;
    // The 7 marks the caller's buffer, so a write to its first byte would show.
    pj_uint8_t mapped[20] = {7};
    log_capture_t log;
    // The outputs for the server id and the clock offset may be null.
    EXPECT_EQ(1, xstun_msg_peer_decode(&m, k_sn, k_sn_len, mapped, nullptr, nullptr, &peer));
    EXPECT_TRUE(log.has("ERROR xstun_msg_peer_decode peer uri error"));
    EXPECT_EQ(0, memcmp(&before, &peer, sizeof(peer)));
    EXPECT_EQ(7, mapped[0]);

    // The same serial number in other letters' case is accepted.
    memcpy(m.attr[1].value, "zq0001ABC", 9);
    EXPECT_EQ(0x24, xstun_msg_peer_decode(&m, k_sn, k_sn_len, mapped, nullptr, nullptr, &peer));
    EXPECT_STREQ("10.0.0.0", peer.predict.ip);
}

TEST(XstunMsgTest, AttributeCountIsReadNoFurtherThanTenSlots)
{
    // Exactly 384 bytes on the heap: reading an eleventh slot would leave them.
    auto buf = std::make_unique<unsigned char[]>(XSTUN_MSG_SIZE);
    xstun_msg m = received(XSTUN_PREDICT_RESPONSE);
    // Claims far more attributes than there are slots, so the reader has to stop at ten by itself.
    m.hdr.attr_count = 0xFFFFFFFF;
    for (auto& slot : m.attr)
        slot.type = XSTUN_ATTR_SERVID;
    // The other nine slots hold 0 for the same attribute. Getting 42 shows that the last slot is
    // still read and that a later attribute replaces an earlier one.
    m.attr[9].value[0] = 42;
    memcpy(buf.get(), &m, sizeof(m));
    pj_uint32_t servid = 0;
    EXPECT_EQ(0x22, xstun_msg_peer_decode(reinterpret_cast<const xstun_msg*>(buf.get()), k_sn, k_sn_len, nullptr,
                                          &servid, nullptr, nullptr));
    EXPECT_EQ(42u, servid);
}

TEST(XstunMsgTest, PredictAnswerGivesMappedAddressAndClockOffset)
{
    // The offset is the request time minus the server time in milliseconds. First row: (100 - 98)
    // * 1000 + (500 - 700) = 1800; third row: 0 * 1000 + (0 - 999) = -999.
    struct row {
        pj_int64_t req_sec, req_ms, srv_sec;
        pj_int32_t srv_ms;
        pj_int32_t offset;
    } rows[] = {
        {100, 500, 98, 700, 1800},
        {98, 700, 100, 500, -1800},
        {100, 0, 100, 999, -999},
        {5, 250, 5, 250, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.offset);
        xstun_msg m = received(XSTUN_PREDICT_RESPONSE);
        xstun_attr mapped_attr{};
        mapped_attr.type = XSTUN_ATTR_MAPPED_ADDR;
        mapped_attr.value[1] = 1;
        mapped_attr.value[2] = 0x9c;
        mapped_attr.value[3] = 0x42;
        xstun_msg_add_attr(&m, &mapped_attr);
        xstun_attr t{};
        // The request's own time goes in first. The server's seconds and milliseconds are then
        // written behind it at bytes 20 and 28, as an answer would carry them.
        pj_time_val req{static_cast<long>(r.req_sec), static_cast<long>(r.req_ms)};
        xstun_make_time_attr(&t, &req);
        memcpy(t.value + 20, &r.srv_sec, 8);
        memcpy(t.value + 28, &r.srv_ms, 4);
        xstun_msg_add_attr(&m, &t);
        pj_uint8_t mapped[20] = {};
        // A value that no row expects, so an offset left unwritten is noticed even in the row
        // whose result is 0.
        pj_int32_t offset = 12345;
        ASSERT_EQ(0x22, xstun_msg_peer_decode(&m, k_sn, k_sn_len, mapped, nullptr, &offset, nullptr));
        EXPECT_EQ(r.offset, offset);
        EXPECT_EQ(0x9c, mapped[2]);
        EXPECT_EQ(0x42, mapped[3]);
    }
}

TEST(XstunMsgTest, ReportStopsWhenItCannotBeInitialised)
{
    xstun_msg m;
    // Fills the record with a pattern, so that any attribute counted after the failed start would
    // change attr_count.
    memset(&m, 0xAB, sizeof(m));
    EXPECT_EQ(-1, xstun_create_msg_report(&m, "", "127.0.0.1", "127.0.0.1", 0, 0, 0, 1, 4));
    EXPECT_EQ(0xABABABABu, m.hdr.attr_count); // nothing added to a record that was never set up

    // The five numbers are distinct so that their places can be told apart: the last two
    // arguments, 1 and 4, come first and in reverse order, followed by -1, 2 and 812.
    ASSERT_EQ(0, xstun_create_msg_report(&m, k_sn, "text a", "text b", -1, 2, 812, 1, 4));
    ASSERT_EQ(4u, m.hdr.attr_count);
    EXPECT_EQ(XSTUN_ATTR_REPORT_A, m.attr[0].type);
    EXPECT_STREQ("text a", reinterpret_cast<const char*>(m.attr[0].value));
    EXPECT_EQ(XSTUN_ATTR_REPORT_B, m.attr[1].type);
    EXPECT_EQ(XSTUN_ATTR_SN, m.attr[2].type);
    EXPECT_EQ(XSTUN_ATTR_REPORT_RESULT, m.attr[3].type);
    pj_uint32_t v[5];
    // Copied out instead of read through a cast pointer, so neither alignment nor aliasing
    // matters.
    memcpy(v, m.attr[3].value, sizeof(v));
    EXPECT_EQ(4u, v[0]);
    EXPECT_EQ(1u, v[1]);
    // The -1 keeps its bit pattern and reads as 0xFFFFFFFF in an unsigned word.
    EXPECT_EQ(0xFFFFFFFFu, v[2]);
    EXPECT_EQ(2u, v[3]);
    EXPECT_EQ(812u, v[4]);
}

TEST(XstunMsgTest, DumpNamesThePolicy)
{
    xstun_peer_info p = sample_endpoint();
    log_capture_t log;
    xstun_dump_peer_info(&p);
    EXPECT_TRUE(log.has("   predict-addr     ip: 203.0.113.7, port: "));
    EXPECT_TRUE(log.has("[host: 40002]"));
    EXPECT_TRUE(log.has("   is_nated: no, predict_delta: -2, time_path: 31"));
    EXPECT_TRUE(log.has("   policy: upnp -> simul"));
    EXPECT_FALSE(log.has("192.168.1.20")); // the local address is not printed
    // 8 has no text of its own and gets the fallback, so a policy from outside the known set can
    // still be logged.
    EXPECT_STREQ("unknown connect policy", zq_connect_policy_text(8));
    EXPECT_STREQ("upnp -> relay -> simul", zq_connect_policy_text(51));
}
