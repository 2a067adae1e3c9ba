/*
 * Runs the send, receive and report cycle shared by the LAN search transports, and parses the
 * tagged text of the replies. Public calls are posted and then reach the virtual start and init
 * methods. A completed send arms the first receive; after that, every read completion reports its
 * datagram and arms the next receive, until closing_ is set or the socket or buffer is gone. A
 * reply passes from recv_buffer_ through read_reply and parse_body into a record, which goes to
 * result_. A derived transport supplies the socket and the closing and starting steps.
 */
#include "utility/search_server_t.h"

#include "bas/mem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Copies a found value into a text field, cut to its width less one.
void put_text(char* field, size_t width, const char* value)
{
    size_t n = std::strlen(value);
    if (n > width - 1)
        n = width - 1;
    std::memcpy(field, value, n);
    field[n] = '\0';
}

// A decimal value; 0 for a text that is not a number, clamped to 32 bits.
int32_t to_number(const char* value)
{
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(value, &end, 10);
    if (end == value)
        return 0;
    // Even a number too long for 64 bits ends up here, because strtoll saturates:
    // "99999999999999999999" becomes INT32_MAX.
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A missing tag leaves the field as it was. The array reference supplies the width, so the limit
// follows the field's declaration.
template <size_t N>
void read_text(const char* text, const char* name, char (&field)[N])
{
    if (char* value = search_server_t::find(text, name)) {
        put_text(field, N, value);
        mem_free(value);
    }
}

// The record is packed: its number fields are written by value.
int32_t read_number(const char* text, const char* name, int32_t current)
{
    // When the tag is missing the caller gets its own value back, so assigning the result changes
    // nothing.
    if (char* value = search_server_t::find(text, name)) {
        current = to_number(value);
        mem_free(value);
    }
    return current;
}

} // namespace

search_server_t::search_server_t() = default;

search_server_t::~search_server_t() = default;

void search_server_t::i_while_init_slots()
{
    i_init_slot<&search_server_t::on_socket_read>(read_slot_);
    i_init_slot<&search_server_t::on_socket_write>(write_slot_);
}

void search_server_t::i_while_reset_slots()
{
    i_reset_slot(read_slot_);
    i_reset_slot(write_slot_);
    // Drops the listener along with the slots.
    result_.reset();
}

void search_server_t::i_while_close()
{
    i_close_server();
}

int search_server_t::init_server(const _LOCAL_NET_INFO* info, uint32_t interval_s)
{
    if (!info || !info->ip[0] || !info->mask[0] || !info->gateway[0])
        return 1;
    post_call(&search_server_t::i_post_init, *info, interval_s ? interval_s : 5u);
    return 0;
}

void search_server_t::i_post_init(_LOCAL_NET_INFO info, uint32_t interval_s)
{
    i_init_server(info, interval_s);
}

void search_server_t::i_init_server(const _LOCAL_NET_INFO& info, uint32_t interval_s)
{
    info_ = info;
    interval_s_ = interval_s;
}

void search_server_t::start_server(const char* text, bool repeat)
{
    if (!text)
        return;
    // The string is built before posting, so the caller may release its text once this returns.
    post_call(&search_server_t::i_start, std::string(text), repeat);
}

void search_server_t::i_start(std::string text, bool repeat)
{
    // Checked again here because closing can begin between the post and this call.
    if (!closing_)
        i_start_server(text.c_str(), repeat);
}

void search_server_t::on_socket_read(char* sender, int error, uint32_t bytes)
{
    i_on_socket_read(sender, error, bytes);
}

void search_server_t::on_socket_write(uint32_t error, uint32_t bytes)
{
    i_on_socket_write(error, bytes);
}

void search_server_t::i_on_socket_write(uint32_t, uint32_t)
{
    udp_socket_r* s = i_receive_socket();
    // Later sends must not arm a second receive on the same buffer; from the first one on, the
    // read handler keeps the cycle going.
    if (!s || !*s || receiving_)
        return;
    receiving_ = true;
    i_arm_receive();
}

void search_server_t::i_arm_receive()
{
    udp_socket_r* s = i_receive_socket();
    // With closing_ set nothing is armed again, which is what ends the receive cycle.
    if (!s || !*s || closing_ || !recv_buffer_)
        return;
    std::memset(recv_buffer_, 0, k_recv_size);
    (*s)->recv_from(recv_buffer_, k_recv_size, nullptr);
}

void search_server_t::i_on_socket_read(char* sender, int error, uint32_t bytes)
{
    // The report must come first, since arming clears the buffer that holds this datagram.
    i_report(sender, error, bytes);
    i_arm_receive();
}

void search_server_t::i_report(char* sender, int error, uint32_t bytes)
{
    if (!closing_ && error == 0 && recv_buffer_) {
        _DEVICE_SEARCH_RES_INL record{};
        uint32_t n = bytes < k_recv_size ? bytes : k_recv_size;
        if (read_reply(recv_buffer_, n, sender, &record))
            result_(record, 0);
    }
    // Runs for failed and rejected datagrams as well; this method owns the sender text, and
    // read_reply has already copied what the record needs.
    mem_free(sender);
}

void search_server_t::i_send_to(udp_socket_r& socket, const char* host, uint16_t port, const std::string& text)
{
    // send_to gets a bare pointer, so the completion callback holds a share of the string to keep
    // it alive until the send ends. It also holds a copy of the slot, not this object.
    auto kept = std::make_shared<const std::string>(text);
    write_cb slot = write_slot_;
    socket->send_to(host, port, kept->data(), static_cast<uint32_t>(kept->size()),
                    write_cb([kept, slot](uint32_t error, uint32_t bytes) { slot(error, bytes); }));
}

bool search_server_t::read_reply(const char* data, uint32_t bytes, const char* sender,
                                 _DEVICE_SEARCH_RES_INL* record)
{
    // A working text of k_parse_size characters, all NUL beyond the reply.
    char text[k_parse_size + 1] = {};
    // The extra element stays NUL even when 2048 bytes are copied, so the string searches in find
    // stop inside the array.
    std::memcpy(text, data, bytes < k_parse_size ? bytes : k_parse_size);
    if (parse_body(text, record) != 0)
        return false;
    put_text(record->sender, sizeof(record->sender), sender ? sender : "");
    return true;
}

char* search_server_t::find(const char* text, const char* name)
{
    if (!text || !name)
        return nullptr;
    char open[80], close[80];
    // snprintf returns the length it needed, so a name whose tag would be cut short is refused
    // rather than searched for in part.
    if (std::snprintf(open, sizeof(open), "<%s>", name) >= static_cast<int>(sizeof(open)) ||
        std::snprintf(close, sizeof(close), "</%s>", name) >= static_cast<int>(sizeof(close)))
        return nullptr;
    const char* start = std::strstr(text, open);
    if (!start)
        return nullptr;
    const char* after = start + std::strlen(open);
    // The closing tag that follows the opening one.
    const char* end = std::strstr(after, close);
    if (!end)
        return nullptr;
    // One framing character on each side is not part of the value.
    size_t inner = static_cast<size_t>(end - after);
    // For "<SN>[AB]</SN>" inner is 4, so two characters are copied from after + 1, giving "AB".
    // The empty result is on the heap as well, so callers free every non-null value the same way.
    if (inner < 3)
        return mem_strdup("");
    size_t n = inner - 2;
    char* value = static_cast<char*>(mem_alloc(static_cast<uint32_t>(n + 1)));
    if (!value)
        return nullptr;
    std::memcpy(value, after + 1, n);
    value[n] = '\0';
    return value;
}

void search_server_t::split_url(const char* url, _DEVICE_SEARCH_RES_INL* record)
{
    const char* slash = std::strchr(url, '/');
    if (!slash)
        return;
    size_t len = std::strlen(url);
    size_t host_start = static_cast<size_t>(slash - url) + 2;
    if (host_start > len)
        host_start = len;
    const char* host = url + host_start;
    // The port: after the last ':' when that ':' stands inside the host
    // part; a ':' of the scheme only ("http://h/path") gives no port.
    const char* colon = std::strrchr(url, ':');
    const char* host_end;
    if (colon && colon >= host) {
        host_end = colon;
        long v = std::strtol(colon + 1, nullptr, 10);
        // Ports above 32767 keep their 16 bits but read as negative: 40000 is stored as -25536, so
        // a reader must convert through uint16_t.
        record->port = (v > 0 && v <= 65535) ? static_cast<int16_t>(static_cast<uint16_t>(v)) : 0;
    } else {
        host_end = std::strchr(host, '/');
        if (!host_end)
            host_end = url + len;
    }
    size_t n = static_cast<size_t>(host_end - host);
    if (n > sizeof(record->host) - 1)
        n = sizeof(record->host) - 1;
    std::memcpy(record->host, host, n);
    record->host[n] = '\0';
}

int search_server_t::parse_body(const char* text, _DEVICE_SEARCH_RES_INL* record)
{
    read_text(text, "DevName", record->DevName);
    read_text(text, "DevType", record->DevType);
    read_text(text, "SN", record->SN);
    read_text(text, "DevKey", record->DevKey);
    record->IPStatus = read_number(text, "IPStatus", record->IPStatus);
    // Url is the one required tag. Without it the fields read so far stay in the record, so the
    // caller must go by the return value.
    char* url = find(text, "Url");
    if (!url)
        return 1;
    split_url(url, record);
    mem_free(url);
    read_text(text, "MUrl", record->MUrl);
    record->VideoChannel = read_number(text, "VideoChannel", record->VideoChannel);
    read_text(text, "Upnp", record->Upnp);
    read_text(text, "Mac", record->Mac);
    read_text(text, "WifiMac", record->WifiMac);
    read_text(text, "Ver", record->Ver);
    record->Update = read_number(text, "Update", record->Update);
    read_text(text, "Lot", record->Lot);
    read_text(text, "ChannelName", record->ChannelName);
    return 0;
}
