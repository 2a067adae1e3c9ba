// The authentication message, the reading of replies and the records.

#include "ConnectTestSupport.h"

#include "bas/CXml.h"
#include "bas/mem.h"
#include "device/auth_message.h"
#include "device/connect_errors.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <regex>

using namespace connect_test;

namespace {

// The digest covers the time stamp, so the expected hex strings below hold only for this exact
// value.
constexpr const char* k_time = "20240102030405";

// A request frame taken apart: three header words, the text behind them, and the root's direct
// children as name and text pairs. Order is kept because the tests index children by position.
struct parsed_t {
    uint32_t command = 0, length = 0, param = 0;
    std::string text;
    std::vector<std::pair<std::string, std::string>> children; // in order
};

// The frame must hold at least the 12 header bytes: word() reads without a bounds check and
// substr(12) throws on anything shorter. Callers therefore assert that the frame was built before
// they parse it. Text that gives no root element leaves children empty.
parsed_t parse(const std::string& frame)
{
    parsed_t p;
    auto* b = reinterpret_cast<const unsigned char*>(frame.data());
    // Header words are big-endian; the bytes 00 00 06 0d give 1549. Reading through unsigned char
    // keeps bytes above 0x7f from being sign-extended.
    auto word = [b](int at) {
        return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
    };
    p.command = word(0);
    p.length = word(4);
    p.param = word(8);
    // Takes everything behind the header instead of trusting the length word, so that comparing
    // text.size() with length is a real check.
    p.text = frame.substr(12);
    TiXmlDocument doc;
    doc.Parse(p.text.c_str());
    // GetText() returns null for an element without text, and a std::string must not be built from
    // null, so such an element is stored with an empty string.
    if (TiXmlElement* root = doc.RootElement())
        for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
            p.children.emplace_back(e->Value(), e->GetText() ? e->GetText() : "");
    return p;
}

} // namespace

TEST(AuthMessageTest, KnownAnswerDigestOverPrefixTimeAndCredential)
{
    // 32 hex digits and the terminator fit in 40 bytes.
    char out[40];
    auth_digest(out, "guest", "", k_time);
    EXPECT_STREQ("9601da4d0b4ed2eb183df5dbd5e796fc", out);
    auth_digest(out, "admin", "12345", k_time);
    EXPECT_STREQ("18f32a82ec30dc2f3135c9f61c6fa8ce", out);
    // A null second part is accepted. The same digest is expected again below for a login that
    // carries a device password.
    auth_digest(out, "devpass", nullptr, k_time);
    EXPECT_STREQ("0eefef6523228ba96fd3fde7237f8cf6", out);
    // A credential longer than any fixed work area is digested whole.
    std::string long_user(255, 'u'), long_password(49, 'p');
    char a[40], b[40];
    auth_digest(a, long_user.c_str(), long_password.c_str(), k_time);
    // Only the very last password character changes, so a digest that dropped the tail of a long
    // credential would give two equal strings.
    long_password.back() = 'q';
    auth_digest(b, long_user.c_str(), long_password.c_str(), k_time);
    EXPECT_STRNE(a, b);
}

TEST(AuthMessageTest, RequestBytesWithFixedClock)
{
    auth_info_t auth = guest_login("ZQ0001");
    // The cast picks the number itself, which must appear as decimal text in the Type element.
    auth.auth_type = static_cast<AUTH_TYPE_>(3);
    std::string frame;
    ASSERT_TRUE(auth_request_frame(auth, frame, k_time));
    parsed_t p = parse(frame);
    EXPECT_EQ(1549u, p.command);
    EXPECT_EQ(0u, p.param);
    EXPECT_EQ(p.text.size(), p.length); // the text without a terminator
    EXPECT_EQ(std::string::npos, p.text.find('\0'));
    // Position 0, not merely found: nothing may stand before the XML declaration.
    EXPECT_EQ(0u, p.text.find("<?xml version=\"1.0\" encoding=\"utf-8\" ?>"));
    std::vector<std::pair<std::string, std::string>> want = {
        {"Authentication", "9601da4d0b4ed2eb183df5dbd5e796fc"},
        {"Time", k_time},
        {"Type", "3"},
        {"Sn", "ZQ0001"},
        {"Ver", "2.0"},
    };
    // Comparing whole vectors checks names, values, order and count together, so an optional
    // element that was not set would fail here too.
    EXPECT_EQ(want, p.children);
}

TEST(AuthMessageTest, OptionalElementsOnlyWhenSetAndDevicePasswordAlone)
{
    auth_info_t auth = guest_login();
    // A decoy: once dev_password is set, neither the user nor this password may influence the
    // digest.
    set_text(auth.password, sizeof(auth.password), "secret");
    set_text(auth.dev_password, sizeof(auth.dev_password), "devpass");
    // 256 characters must come back uncut, so the field has to hold them and a terminator.
    set_text(auth.user_name, sizeof(auth.user_name), std::string(256, 'n'));
    set_text(auth.web_url, sizeof(auth.web_url), "http://x/");
    std::string frame;
    ASSERT_TRUE(auth_request_frame(auth, frame, k_time));
    parsed_t p = parse(frame);
    // Five fixed elements plus UserName and WebUrl. This is an assertion because the lines below
    // index up to 6.
    ASSERT_EQ(7u, p.children.size());
    EXPECT_EQ("0eefef6523228ba96fd3fde7237f8cf6", p.children[0].second); // user and password ignored
    EXPECT_EQ("UserName", p.children[5].first);
    EXPECT_EQ(std::string(256, 'n'), p.children[5].second);
    EXPECT_EQ("WebUrl", p.children[6].first);
    // Longer than a fixed 512-byte send area would hold: framed whole.
    EXPECT_GT(frame.size(), 512u);
    EXPECT_EQ(p.text.size(), p.length);
}

TEST(AuthMessageTest, TimeStampIsNowAsFourteenDigits)
{
    char now[40];
    auth_time_string(now, sizeof(now));
    // regex_match must cover the whole string: "20" and twelve digits make fourteen, which fits
    // the years 2000 to 2099.
    EXPECT_TRUE(std::regex_match(now, std::regex("20[0-9]{12}")));
    std::string frame;
    ASSERT_TRUE(auth_request_frame(guest_login(), frame));
    parsed_t p = parse(frame);
    ASSERT_GE(p.children.size(), 2u);
    EXPECT_EQ(14u, p.children[1].second.size());
    // Recomputed from the stamp inside the frame, not from now, because the clock may tick between
    // the two calls.
    char digest[40];
    auth_digest(digest, "guest", "", p.children[1].second.c_str());
    EXPECT_EQ(digest, p.children[0].second);
}

// A missing or empty Ver means version 1. The other rows fit a comparison as text, not as numbers:
// "10" sorts below "2" and gives 1, while "x" sorts above it and gives 2. Surrounding quotes do
// not matter.
TEST(AuthMessageTest, ReplyVersionTable)
{
    struct row {
        const char* text;
        int version;
    } rows[] = {
        {authenticate::k_auth_builtin_reply, 1}, // param 0 with length 0
        {authenticate::k_relay_builtin_reply, 1},
        {"<Message><Ver>2.0</Ver></Message>", 2},
        {"<Message><Ver>\"2.0\"</Ver></Message>", 2},
        {"<Message><Ver>10</Ver></Message>", 1},
        {"<Message><Ver>x</Ver></Message>", 2},
        {"<Message><Ver></Ver></Message>", 1},
        {"<Message><UserType>0</UserType></Message>", 1},
        {"<Message><Inner><Ver>2.0</Ver></Inner></Message>", 1}, // only under the root
        {"welcome", 1},
        {"<Message><Ver>2.0</Ver>", 1}, // not XML
        // "Ver" spelled, but by no element of the root's
        {"<Message Version=\"2\"><VerX>2</VerX><!-- Ver 2 --></Message>", 1},
        {"<Message><!-- Ver --><Ver>2.0</Ver></Message>", 2},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.version, auth_reply_version(r.text)) << r.text;
    // Pins the exact lengths of the built-in replies, without their terminators, so that an
    // accidental edit of either text is noticed.
    EXPECT_EQ(147u, std::strlen(authenticate::k_auth_builtin_reply));
    EXPECT_EQ(172u, std::strlen(authenticate::k_relay_builtin_reply));
}

// The main address comes first, then the local one, which is dropped only if both address and port
// repeat the main pair. An address without a port yields port 0, a port without an address yields
// nothing, and a port wraps to 16 bits: 70000 - 65536 = 4464.
TEST(AuthMessageTest, RedirectTargetsTable)
{
    struct row {
        const char* body;
        std::vector<std::pair<std::string, uint16_t>> targets;
    } rows[] = {
        {"<M><redirect><addr>a</addr><port>5</port><addr_local>a</addr_local><port_local>5</port_local></redirect></M>",
         {{"a", 5}}},
        {"<M><redirect><addr>a</addr><port>5</port><addr_local>a</addr_local><port_local>6</port_local></redirect></M>",
         {{"a", 5}, {"a", 6}}},
        {"<M><redirect><addr>a</addr><port>5</port><addr_local>b</addr_local><port_local>6</port_local></redirect></M>",
         {{"a", 5}, {"b", 6}}},
        {"<M><redirect><addr_local>b</addr_local><port_local>6</port_local></redirect></M>", {{"b", 6}}},
        {"<M><redirect><addr>a</addr></redirect></M>", {{"a", 0}}},
        {"<M><redirect><addr>a</addr><port>70000</port></redirect></M>", {{"a", 4464}}},
        {"<M><redirect><port>5</port></redirect></M>", {}},
        {"<M><Ver>2.0</Ver></M>", {}},
        // "redirect" spelled, but by no element of the root's
        {"<M redirect=\"1\"><!-- redirect --><redirectx><addr>a</addr></redirectx></M>", {}},
        {"<M><!-- redirect --><redirect><addr>a</addr><port>5</port></redirect></M>", {{"a", 5}}},
        {"not xml", {}},
        {"", {}},
    };
    for (const row& r : rows) {
        // A reply names at most two targets, and only the first n entries are read back.
        auth_redirect_target_t out[2];
        int n = auth_reply_redirects(r.body, out);
        std::vector<std::pair<std::string, uint16_t>> got;
        for (int i = 0; i < n; ++i)
            got.emplace_back(out[i].addr, out[i].port);
        EXPECT_EQ(r.targets, got) << r.body;
    }
}

TEST(AuthMessageTest, RecordsStartEmptyWithAllPaths)
{
    connect_info_t info;
    // All three path bits set: 1 + 2 + 4.
    EXPECT_EQ(7u, info.paths);
    EXPECT_EQ(0, info.mode);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(info.has_host(i));
    EXPECT_EQ(52u, sizeof(connect_addr_t)); // port right behind the host
    auth_info_t auth;
    EXPECT_EQ(0, auth.user[0]);
    EXPECT_EQ(0, auth.auth_type);

    authenticate::zq_sock_info_t failed;
    // A failed attempt has no reply: the null pointer with length 0 must end up as empty text.
    failed.set_sock_info(k_err_connect_timeout, socket_r(), 3, 0, nullptr);
    EXPECT_FALSE(failed.socket);
    EXPECT_TRUE(failed.reply.empty());
}

// The known policy values are sparse, and unknown ones, negative included, get a fixed text.
TEST(AuthMessageTest, PolicyTexts)
{
    EXPECT_STREQ("default policy(upnp -> relay -> simul)", zq_connect_policy_text(0));
    EXPECT_STREQ("controlling passive open, controlled active connect", zq_connect_policy_text(3));
    EXPECT_STREQ("upnp -> simul", zq_connect_policy_text(7));
    EXPECT_STREQ("upnp -> relay -> simul", zq_connect_policy_text(51));
    EXPECT_STREQ("unknown connect policy", zq_connect_policy_text(1024));
    EXPECT_STREQ("unknown connect policy", zq_connect_policy_text(-1));
}
