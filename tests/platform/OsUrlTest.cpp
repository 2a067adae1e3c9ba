/*
 * Checks the address helpers with tables of input and expected output. The first test sends each
 * row through one of five thin wrappers, chosen by a function pointer in the row, so escaping of
 * whole addresses, components and query values shares one loop with trimming. The second feeds
 * accepted and refused strings to the host-and-port check.
 */
#include <string>

#include <gtest/gtest.h>

#include "os/Url.h"

namespace {

// The input is a std::string, not a C string, so that a row can carry a zero byte; such a row must
// give its length explicitly, as the "controls" row does with 7.
struct Case {
    const char* what;
    std::string (*fn)(std::string_view);
    std::string in;
    std::string out;
};

// These wrappers give the helpers one common signature that fits the pointer in Case.
std::string escapeUrl(std::string_view s) { return os::Url::escapeUrl(s); }
std::string escapeAddress(std::string_view s) { return os::Url::escapeAddress(s); }
std::string escapeComponent(std::string_view s) { return os::Url::escapeComponent(s); }
std::string escapeQueryValue(std::string_view s) { return os::Url::escapeQueryValue(s); }
std::string trim(std::string_view s) { return os::Url::trimWhitespace(s); }

TEST(OsUrlTest, EscapingAndTrimmingCases) {
    // A percent sign stays when two hex digits follow and otherwise becomes %25: in
    // "rate=50%&x=%zz%4" none of the three qualifies, while "%2F" is kept. Square brackets survive
    // just around an IPv6 host. For trimming, "\xe3\x80" is the first two bytes of the three-byte
    // full-width space, so the cut-off sequence is not a space and stays.
    const Case cases[] = {
        // Whole-address escape: JSON in a query parameter.
        {"json parameter", escapeUrl, R"(http://127.0.0.1:8080/port/list/1/?search={"a":"x y"})",
         "http://127.0.0.1:8080/port/list/1/?search=%7B%22a%22:%22x%20y%22%7D"},
        {"reserved kept", escapeUrl, "/a:b?c&d=e,f;g+h$i@j!k*l'm(n)o~p-q.r_s", "/a:b?c&d=e,f;g+h$i@j!k*l'm(n)o~p-q.r_s"},
        {"unsafe escaped", escapeUrl, "<>\\^`|{}\"", "%3C%3E%5C%5E%60%7C%7B%7D%22"},
        {"utf-8", escapeUrl, "port/a?name=消防", "port/a?name=%E6%B6%88%E9%98%B2"},
        {"escape kept", escapeUrl, "a%2Fb%e6", "a%2Fb%e6"},
        {"lone percent", escapeUrl, "rate=50%&x=%zz%4", "rate=50%25&x=%25zz%254"},
        {"hash escaped", escapeUrl, "addr=3#楼", "addr=3%23%E6%A5%BC"},
        {"brackets in query", escapeUrl, "http://h/p?ids=[1,2]", "http://h/p?ids=%5B1,2%5D"},
        {"ipv6 host kept", escapeUrl, "http://[::1]:80/p?a=[1]", "http://[::1]:80/p?a=%5B1%5D"},
        {"no host in a relative address", escapeUrl, "port/a?u=http://[x]/", "port/a?u=http://%5Bx%5D/"},
        {"controls", escapeUrl, std::string("a\tb\nc\0d", 7), "a%09b%0Ac%00d"},
        {"full-width space inside", escapeUrl, "a\u3000b", "a%E3%80%80b"},
        {"empty", escapeUrl, "", ""},
        // Address as the request helpers send it: trimmed, then escaped.
        {"trim then escape", escapeAddress, "\u3000 http://h/a b\t\u00A0", "http://h/a%20b"},
        {"line break not trimmed", escapeAddress, " http://h/a\n", "http://h/a%0A"},
        // One component.
        {"component", escapeComponent, "a b&c=d/é?", "a%20b%26c%3Dd%2F%C3%A9%3F"},
        {"component unreserved", escapeComponent, "AZaz09-._~", "AZaz09-._~"},
        {"component plus and percent", escapeComponent, "1+1=2%", "1%2B1%3D2%25"},
        // One query key or value: what changes the address's meaning, no more.
        {"query value meaning", escapeQueryValue, "a b&c=d#e?f+g%h", "a%20b%26c%3Dd%23e%3Ff%2Bg%25h"},
        {"query value keeps the reserved", escapeQueryValue, R"(,:/;@!$*'(){}"[])", R"(,:/;@!$*'(){}"[])"},
        {"query value controls and utf-8", escapeQueryValue, "\x01\x7F\n消", "%01%7F%0A%E6%B6%88"},
        // Trimming.
        {"trim mixed", trim, " \t\u00A0x y\u2003\u3000", "x y"},
        {"trim all", trim, "\u3000\u3000 ", ""},
        {"trim keeps line breaks", trim, "\nx\r\n", "\nx\r\n"},
        {"trim keeps line separator", trim, "\u2028x\u2029", "\u2028x\u2029"},
        {"trim narrow and math spaces", trim, "\u202Fx\u205F", "x"},
        {"trim inner kept", trim, "a\u3000b", "a\u3000b"},
        {"trim invalid utf-8", trim, "\xff x \xe3\x80", "\xff x \xe3\x80"},
        {"trim lone continuation", trim, " \x80 ", "\x80"},
        {"trim empty", trim, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.what;
}

TEST(OsUrlTest, OnlyABareHostAndPortIsAServerAddress) {
    // The port is optional, and an IPv6 address must be in brackets with or without one.
    for (const char* good : {"127.0.0.1:8080", "platform.example", "a-b.c:1", "[::1]:80", "[fe80::1]", "localhost"})
        EXPECT_TRUE(os::Url::isHostPort(good)) << good;
    // A colon after the host must be followed by a port made of digits, and six digits are too
    // many. Spaces, line breaks and anything belonging to a path, query, fragment or user name are
    // refused, so a string that passes can be put into an address without changing its other
    // parts.
    for (const char* bad : {"", ":80", "host:", "host:8o", "host:123456", "host/path", "host:80/x?", "host?q", "host#f",
                            "user@host", "ho st", "host:80 ", ".host", "-host", "[::1", "[]:80", "[::1]x", "[::1]:",
                            "[g::1]", "h\\x", "h\n"})
        EXPECT_FALSE(os::Url::isHostPort(bad)) << bad;
}

}  // namespace
