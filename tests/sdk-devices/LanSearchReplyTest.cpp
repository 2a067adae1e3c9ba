// The reply parser of the LAN search: fields and their widths, the "Url"
// forms, the framing of values, and the hazards of device texts.

#include "bas/mem.h"
#include "peers/LanResponderSim.h"
#include "utility/search_server_t.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using peers::LanResponderSim;

// Puts one quote on each side of the value, the two framing characters that search_server_t::find
// takes off again. Nothing is escaped, so a value holding its own closing tag would end early.
std::string framed(const std::string& name, const std::string& value)
{
    return "<" + name + ">\"" + value + "\"</" + name + ">";
}

// r starts zeroed, so a field reads as empty or 0 unless the parser writes it, also when reported
// is false.
struct parsed_t {
    bool reported = false;
    _DEVICE_SEARCH_RES_INL r{};
};

parsed_t read(const std::string& datagram, const char* sender = "10.1.2.3")
{
    parsed_t p;
    // The length is passed separately and counts NUL bytes inside the datagram, which lets a test
    // put text behind a NUL.
    p.reported = search_server_t::read_reply(datagram.data(), static_cast<uint32_t>(datagram.size()), sender, &p.r);
    return p;
}

// Every text field ends within its width.
void expect_terminated(const _DEVICE_SEARCH_RES_INL& r)
{
    // memchr stops at the field's width, so a missing terminator gives null here, where strlen
    // would run on into the next member.
    auto ends = [](const char* field, size_t width) { return std::memchr(field, 0, width) != nullptr; };
    EXPECT_TRUE(ends(r.host, sizeof(r.host)));
    EXPECT_TRUE(ends(r.DevName, sizeof(r.DevName)));
    EXPECT_TRUE(ends(r.ChannelName, sizeof(r.ChannelName)));
    EXPECT_TRUE(ends(r.Mac, sizeof(r.Mac)));
    EXPECT_TRUE(ends(r.sender, sizeof(r.sender)));
}

TEST(LanSearchReplyTest, DescriptionFillsEveryFieldFromTheResponderText)
{
    // Only these five options are set; the other texts expected below, such as "Camera" and
    // "LOT-1", are the responder's defaults.
    LanResponderSim::Options o;
    o.address = "192.168.1.64";
    o.http_port = 8080;
    o.SN = "SN-77";
    o.VideoChannel = 4;
    o.IPStatus = 2;
    parsed_t p = read(LanResponderSim::replyText(o, {}) , "192.168.1.64");
    ASSERT_TRUE(p.reported);
    EXPECT_EQ(int(p.r.port), 8080);
    EXPECT_STREQ(p.r.host, "192.168.1.64");
    EXPECT_EQ(int(p.r.VideoChannel), 4);
    EXPECT_EQ(int(p.r.IPStatus), 2);
    EXPECT_STREQ(p.r.DevName, "Camera");
    EXPECT_STREQ(p.r.DevType, "IPC");
    EXPECT_STREQ(p.r.SN, "SN-77");
    EXPECT_STREQ(p.r.Mac, "00:11:22:33:44:55");
    EXPECT_STREQ(p.r.WifiMac, "00:11:22:33:44:56");
    EXPECT_STREQ(p.r.Lot, "LOT-1");
    EXPECT_STREQ(p.r.Ver, "1.0.0");
    EXPECT_STREQ(p.r.ChannelName, "Channel 1");
    EXPECT_STREQ(p.r.DevKey, "KEY0001");
    EXPECT_STREQ(p.r.sender, "192.168.1.64");
    EXPECT_STREQ(p.r.MUrl, ""); // missing elements stay empty
    EXPECT_EQ(int(p.r.Update), 0);
}

TEST(LanSearchReplyTest, FieldsAreCutToTheirWidthLessOne)
{
    // width counts the terminator. The widths are written out as numbers, not taken with sizeof,
    // so a resized member fails the test. offset lets one loop reach every member.
    struct row {
        const char* name;
        size_t width;
        size_t offset;
    };
    const row rows[] = {
        {"DevName", 64, offsetof(_DEVICE_SEARCH_RES_INL, DevName)},
        {"DevType", 64, offsetof(_DEVICE_SEARCH_RES_INL, DevType)},
        {"SN", 64, offsetof(_DEVICE_SEARCH_RES_INL, SN)},
        {"Mac", 20, offsetof(_DEVICE_SEARCH_RES_INL, Mac)},
        {"WifiMac", 20, offsetof(_DEVICE_SEARCH_RES_INL, WifiMac)},
        {"Lot", 40, offsetof(_DEVICE_SEARCH_RES_INL, Lot)},
        {"Ver", 40, offsetof(_DEVICE_SEARCH_RES_INL, Ver)},
        {"MUrl", 40, offsetof(_DEVICE_SEARCH_RES_INL, MUrl)},
        {"Upnp", 40, offsetof(_DEVICE_SEARCH_RES_INL, Upnp)},
        {"ChannelName", 260, offsetof(_DEVICE_SEARCH_RES_INL, ChannelName)},
        {"DevKey", 64, offsetof(_DEVICE_SEARCH_RES_INL, DevKey)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // For Mac (width 20) the lengths are 19, 20 and 57: just fitting, one too long and far too
        // long. All three must give 19 characters. Even the longest ChannelName, 297 characters,
        // stays well inside the 2,048 bytes that are parsed.
        for (size_t length : {r.width - 1, r.width, r.width + 37}) {
            std::string value(length, 'v');
            // The Url element is needed in each datagram, because a reply without one is not
            // reported and the assertion below would stop the test.
            parsed_t p = read(framed("Url", "http://1.2.3.4:1/") + framed(r.name, value));
            ASSERT_TRUE(p.reported);
            const char* field = reinterpret_cast<const char*>(&p.r) + r.offset;
            // A field without its terminator would read as a longer string here and fail the
            // comparison.
            EXPECT_EQ(std::string(field), value.substr(0, r.width - 1));
        }
    }
    // A 100-character name gives its first 63; a long host its first 31.
    parsed_t p = read(framed("DevName", std::string(100, 'n')) +
                      framed("Url", "http://" + std::string(40, 'h') + ":554/x"));
    EXPECT_EQ(std::strlen(p.r.DevName), 63u);
    EXPECT_EQ(std::string(p.r.host), std::string(31, 'h'));
    // The port is still found although the host before it was cut, so it comes from the whole URL
    // and not from the shortened copy.
    EXPECT_EQ(int(p.r.port), 554);
    // The temporary string lives until the end of this statement, so its pointer is valid
    // throughout the call. The sender field is filled from this argument, not from the datagram.
    p = read(framed("Url", "http://a:1/"), std::string(50, 's').c_str());
    EXPECT_EQ(std::string(p.r.sender), std::string(31, 's'));
    expect_terminated(p.r);
}

TEST(LanSearchReplyTest, UrlForms)
{
    // port is an int holding the expected number. An out-of-range port must give 0: 99999 cut to
    // 16 bits would be 34463 instead.
    struct row {
        const char* url;
        const char* host;
        int port;
    };
    const row rows[] = {
        {"http://10.0.0.5:8080/cfg", "10.0.0.5", 8080},
        {"http://10.0.0.5:8080", "10.0.0.5", 8080},
        {"rtsp://cam.local:554/live/1", "cam.local", 554},
        // Only the scheme's ':' : the host runs to the next '/', no port.
        {"http://10.0.0.5/cfg", "10.0.0.5", 0},
        {"http://10.0.0.5", "10.0.0.5", 0},
        // No '/': neither host nor port.
        {"10.0.0.5:80", "", 0},
        {"http:/", "", 0},
        {"/", "", 0},
        {"http://h:99999/", "h", 0},
        {"http://h:abc/", "h", 0},
        {"", "", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.url);
        parsed_t p = read(framed("Url", r.url));
        // A Url element is enough for a report, even when its text is empty or yields no host.
        ASSERT_TRUE(p.reported);
        EXPECT_STREQ(p.r.host, r.host);
        EXPECT_EQ(int(p.r.port), r.port);
    }
    // Ports above 32767 keep their 16 bits.
    parsed_t p = read(framed("Url", "http://h:50000/"));
    // In a signed 16-bit field 50000 is stored as -15536; the cast to uint16_t brings back 50000.
    EXPECT_EQ(static_cast<uint16_t>(int16_t(p.r.port)), 50000);
}

TEST(LanSearchReplyTest, FindFramingAndHazards)
{
    struct row {
        const char* text;
        const char* value; // null: not found
    };
    // The first and last characters between the tags are dropped by position, whatever they are:
    // "xnamex" has six characters and gives the middle four. The opening tag must match exactly,
    // so "<N a=" is passed over and the next "<N>" is taken.
    const row rows[] = {
        {"<N>\"name\"</N>", "name"},
        {"<N> name </N>", "name"},
        {"<N>xnamex</N>", "name"},
        {"<N>\"\"</N>", ""},
        // Shorter than the two framing characters: empty, not the rest of the text.
        {"<N>x</N><Other>\"tail\"</Other>", ""},
        {"<N></N><Other>\"tail\"</Other>", ""},
        // A closing tag before the opening one: the one after it counts.
        {"</N><N>\"late\"</N>", "late"},
        {"</N><N>\"never closed\"", nullptr},
        {"<N>\"open\"", nullptr},
        {"\"value\"</N>", nullptr},
        // The first occurrence counts; nesting and attributes do not matter.
        {"<N>\"one\"</N><N>\"two\"</N>", "one"},
        {"<N a=\"1\">\"x\"</N><N>\"plain\"</N>", "plain"},
        // Spaces inside a value are kept.
        {"<N>\"a b c \"</N>", "a b c "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // The result is a buffer that the caller owns and gives back with mem_free. Null means a
        // tag is missing, while an empty string means the element is there without content.
        char* value = search_server_t::find(r.text, "N");
        if (!r.value) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, r.value);
        }
        // Rows that expect no value come through here as well, so mem_free is then called with a
        // null pointer.
        mem_free(value);
    }
}

TEST(LanSearchReplyTest, ScriptedRepliesOfTheResponder)
{
    LanResponderSim::Options o;
    o.address = "10.0.0.9";
    using R = LanResponderSim::Reply;

    EXPECT_FALSE(read(LanResponderSim::replyText(o, {R::without_url, {}})).reported);

    std::string big = LanResponderSim::replyText(o, {R::bytes_3000, {}});
    ASSERT_EQ(big.size(), 3000u);
    // Guards the check on ChannelName below: if the element began within the parsed part, its
    // empty field would say nothing about the limit.
    ASSERT_GT(big.find("<ChannelName>"), search_server_t::k_parse_size);
    parsed_t p = read(big);
    ASSERT_TRUE(p.reported);
    EXPECT_STREQ(p.r.DevName, "Camera");
    EXPECT_STREQ(p.r.ChannelName, ""); // beyond the parsed 2,048 bytes

    // One broken element costs only its own value; the elements around it and the report itself
    // are kept.
    p = read(LanResponderSim::replyText(o, {R::closing_first, {}}));
    ASSERT_TRUE(p.reported);
    EXPECT_STREQ(p.r.DevName, "Camera");
    EXPECT_STREQ(p.r.Lot, ""); // opened, never closed
    EXPECT_STREQ(p.r.host, "10.0.0.9");

    p = read(LanResponderSim::replyText(o, {R::url_without_port, {}}));
    EXPECT_STREQ(p.r.host, "10.0.0.9");
    EXPECT_EQ(int(p.r.port), 0);

    // One character is shorter than the two framing characters, so texts come out empty and the
    // number comes out as 0.
    p = read(LanResponderSim::replyText(o, {R::one_char_values, {}}));
    ASSERT_TRUE(p.reported);
    EXPECT_STREQ(p.r.DevName, "");
    EXPECT_STREQ(p.r.SN, "");
    EXPECT_EQ(int(p.r.VideoChannel), 0);
    EXPECT_STREQ(p.r.DevType, "IPC"); // the rest of the reply is still read

    // These two lines check the responder alone, without the parser: the names of the scripted
    // replies are exact byte counts.
    EXPECT_EQ(LanResponderSim::replyText(o, {R::bytes_100, {}}).size(), 100u);
    EXPECT_EQ(LanResponderSim::replyText(o, {R::bytes_101, {}}).size(), 101u);
}

TEST(LanSearchReplyTest, NumbersAndBinaryBytes)
{
    parsed_t p = read(framed("Url", "http://h:1/") + framed("VideoChannel", "abc") + framed("IPStatus", "-3") +
                      framed("Update", "99999999999"));
    EXPECT_EQ(int(p.r.VideoChannel), 0);
    EXPECT_EQ(int(p.r.IPStatus), -3);
    // The value is clamped to 2147483647; wrapping to 32 bits would have given 1215752191.
    EXPECT_EQ(int(p.r.Update), INT32_MAX);

    // A NUL inside the datagram ends the text that is searched.
    std::string text = framed("DevName", "before") + std::string(1, '\0') + framed("Url", "http://h:1/");
    // The size passed covers the Url behind the NUL, yet the element is not seen, and without it
    // there is no report.
    EXPECT_FALSE(read(text).reported);
    // An empty datagram and one without any tag give no report.
    EXPECT_FALSE(read("").reported);
    // 5,000 bytes is also more than the parser reads, and every byte looks like the start of a
    // tag.
    EXPECT_FALSE(read(std::string(5000, '<')).reported);
}

} // namespace
