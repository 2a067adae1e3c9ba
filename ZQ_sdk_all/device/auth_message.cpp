/*
 * Builds the framed login request and interprets the replies. The login record's texts and a time
 * stamp go into an MD5 digest, the digest and the plain fields go into an XML document, and the
 * encoded text follows a binary header. For replies, one function derives the protocol version and
 * another lists redirect targets; both do a cheap substring search before parsing. Nothing is kept
 * between calls, and texts obtained from the XML object are released here with mem_free.
 */
#include "device/auth_message.h"

#include "bas/CMD5Crypt.h"
#include "bas/CXml.h"
#include "bas/mem.h"
#include "bas/times_t.h"

#include <cstdio>
#include <cstring>

namespace authenticate {

// The quotation marks belong to the element text, so changing them can change the version that
// auth_reply_version reads.
const char k_auth_builtin_reply[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
    " \t\t\t\t<Message>"
    " \t\t\t\t<UserName>\"xxx\"</UserName>"
    " \t\t\t\t<UserType>0</UserType>"
    " \t\t\t\t<Ver>\"1.0\"</Ver>"
    " \t\t\t\t</Message>";
// Ties the text to the constant in the header: editing one without the other stops the build.
static_assert(sizeof(k_auth_builtin_reply) - 1 == k_auth_builtin_reply_size);

const char k_relay_builtin_reply[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
    " \t\t\t\t\t\t\t  <Message>"
    " \t\t\t\t\t\t\t  <UserName>\"xxx\"</UserName>"
    " \t\t\t\t\t\t\t  <UserType>0</UserType>"
    " \t\t\t\t\t\t\t  <Ver>\"1.0\"</Ver>"
    " \t\t\t\t\t\t\t  </Message>";
static_assert(sizeof(k_relay_builtin_reply) - 1 == k_relay_builtin_reply_size);

// Takes the bytes in memory order and makes the first the most significant, so it suits either
// host order. On a little-endian host 1549 (0x0000060D) lies as 0D 06 00 00 and becomes
// 0x0D060000, which is stored as 00 00 06 0D.
uint32_t zq_protocol_header_t::i_transfer(uint32_t v)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&v);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

void zq_protocol_header_t::transfer()
{
    command = i_transfer(command);
    length = i_transfer(length);
    param = i_transfer(param);
}

} // namespace authenticate

void auth_time_string(char* out, size_t size)
{
    if (!out || size == 0)
        return;
    time_info_t t = bas::times_t::get_time_info(static_cast<uint64_t>(bas::times_t::get_local_time()));
    std::snprintf(out, size, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
}

// The parts are joined without separators in the order prefix, time stamp, cred1, cred2, which
// differs from the parameter order. Both ends must use the same order to get the same digest.
void auth_digest(char* out, const char* cred1, const char* cred2, const char* time_stamp)
{
    static const char k_prefix[] = "tevrak";
    static const char k_digits[] = "0123456789abcdef";
    // Fed part by part: no work area to overflow, whatever the credentials' length.
    CMD5Crypt md5;
    md5.Init();
    md5.Update(reinterpret_cast<const unsigned char*>(k_prefix), 6);
    // A null part and an empty one give the same digest, since neither adds any bytes.
    for (const char* part : {time_stamp, cred1, cred2})
        if (part)
            md5.Update(reinterpret_cast<const unsigned char*>(part), static_cast<uint32_t>(std::strlen(part)));
    unsigned char digest[16];
    md5.Final(digest);
    for (int i = 0; i < 16; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        out[2 * i] = k_digits[digest[i] >> 4];
        out[2 * i + 1] = k_digits[digest[i] & 15];
    }
    out[32] = 0;
}

void auth_message_build(CXml& xml, const auth_info_t& auth, const char* time_stamp)
{
    char now[40];
    // The stamp is fixed once because the digest and the "Time" element must carry the same value;
    // two clock readings could fall in different seconds.
    if (!time_stamp) {
        auth_time_string(now, sizeof(now));
        time_stamp = now;
    }
    // The records' texts are terminated within their arrays by contract; a
    // caller that wrote them directly is not trusted with that.
    auto field = [](const char* a, size_t n) { return std::string(a, strnlen(a, n)); };
    std::string dev_password = field(auth.dev_password, sizeof(auth.dev_password));
    std::string user = field(auth.user, sizeof(auth.user));
    std::string password = field(auth.password, sizeof(auth.password));
    std::string sn = field(auth.sn, sizeof(auth.sn));
    std::string user_name = field(auth.user_name, sizeof(auth.user_name));
    std::string web_url = field(auth.web_url, sizeof(auth.web_url));

    char digest[40];
    // A device password takes the place of both account credentials in the digest; user and
    // password then play no part in the message.
    if (!dev_password.empty())
        auth_digest(digest, dev_password.c_str(), nullptr, time_stamp);
    else
        auth_digest(digest, user.c_str(), password.c_str(), time_stamp);

    xml.new_root("Message", "1.0", "utf-8", "");
    // Each get_parent moves the cursor back to the root; without it the next element would be
    // nested inside this one.
    xml.new_child("Authentication", digest).get_parent();
    xml.new_child("Time", time_stamp).get_parent();
    xml.new_child("Type").set_int(static_cast<int>(auth.auth_type)).get_parent();
    xml.new_child("Sn", sn.c_str()).get_parent();
    xml.new_child("Ver", "2.0").get_parent();
    if (!user_name.empty())
        xml.new_child("UserName", user_name.c_str()).get_parent();
    if (!web_url.empty())
        xml.new_child("WebUrl", web_url.c_str()).get_parent();
}

bool auth_request_frame(const auth_info_t& auth, std::string& out, const char* time_stamp)
{
    CXml xml;
    auth_message_build(xml, auth, time_stamp);
    char* text = xml.encode();
    if (!text)
        return false;
    // The length is counted without the terminator and is also the number of bytes appended below,
    // so header and body agree.
    size_t n = std::strlen(text);
    authenticate::zq_protocol_header_t h{authenticate::k_auth_command, static_cast<uint32_t>(n), 0};
    // Swapped only after all three words are filled in, and once only: a second call would restore
    // host order.
    h.transfer();
    out.assign(reinterpret_cast<const char*>(&h), sizeof(h));
    out.append(text, n);
    mem_free(text);
    return true;
}

// Anything unreadable falls back to version 1, so a caller gets a usable version for any text.
int auth_reply_version(const char* text)
{
    if (!text || !*text)
        return authenticate::k_protocol_v1;
    // No element can be named "Ver" in a text that never spells it: no parse.
    if (!std::strstr(text, "Ver"))
        return authenticate::k_protocol_v1;
    CXml xml;
    if (xml.decode(text) != 0 || !xml.get_root().valid() || !xml.first_child("Ver"))
        return authenticate::k_protocol_v1;
    char* ver = xml.get_string();
    // Only the first character counts: "1.0" and "10" both select version 1, "2.0" selects version
    // 2.
    int version = (!ver || ver[0] == 0 || ver[0] == '1') ? authenticate::k_protocol_v1
                                                          : authenticate::k_protocol_v2;
    if (ver)
        mem_free(ver);
    return version;
}

int auth_reply_redirects(const char* text, auth_redirect_target_t out[2])
{
    if (!text || !*text)
        return 0;
    // The accepting reply, the common one, is not parsed a second time here:
    // no element can be named "redirect" in a text that never spells it.
    if (!std::strstr(text, "redirect"))
        return 0;
    CXml xml;
    if (xml.decode(text) != 0 || !xml.get_root().valid() || !xml.first_child("redirect"))
        return 0;
    auto read_text = [&xml](const char* name, bool* present) {
        std::string value;
        *present = false;
        // A successful first_child moves the cursor into the child, so only then is get_parent
        // called. The cursor is thus back on "redirect" for the next lookup, whether or not the
        // element existed.
        if (xml.first_child(name)) {
            *present = true;
            if (char* s = xml.get_string()) {
                value = s;
                mem_free(s);
            }
            xml.get_parent();
        }
        return value;
    };
    auto read_port = [&xml](const char* name) {
        uint16_t port = 0;
        if (xml.first_child(name)) {
            port = static_cast<uint16_t>(xml.get_int(0));
            xml.get_parent();
        }
        return port;
    };
    bool has_addr = false;
    bool has_local = false;
    std::string addr = read_text("addr", &has_addr);
    std::string local = read_text("addr_local", &has_local);
    uint16_t port = read_port("port");
    uint16_t port_local = read_port("port_local");
    // Two identical targets are reported as one, so the caller does not get the same address and
    // port twice.
    if (has_addr && has_local && addr == local && port == port_local) {
        out[0] = {addr, port};
        return 1;
    }
    // Targets are packed from slot 0: with only "addr_local" present, it lands in out[0] and the
    // result is 1.
    int n = 0;
    if (has_addr)
        out[n++] = {addr, port};
    if (has_local)
        out[n++] = {local, port_local};
    return n;
}
