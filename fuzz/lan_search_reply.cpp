// Arbitrary datagrams into the LAN search's read path: the working text,
// the tag search, the field parser and the "Url" split. Every text field of
// the record must end within its width.

#include "bas/mem.h"
#include "utility/search_server_t.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check_terminated(const char* field, size_t width)
{
    if (!std::memchr(field, 0, width))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Datagrams are cut at the receive buffer's size.
    if (size > search_server_t::k_recv_size)
        size = search_server_t::k_recv_size;
    const char* bytes = reinterpret_cast<const char*>(data);
    _DEVICE_SEARCH_RES_INL r{};
    std::string sender(bytes, size < 40 ? size : 40);
    search_server_t::read_reply(bytes, static_cast<uint32_t>(size), sender.c_str(), &r);
    check_terminated(r.host, sizeof(r.host));
    check_terminated(r.DevName, sizeof(r.DevName));
    check_terminated(r.DevType, sizeof(r.DevType));
    check_terminated(r.SN, sizeof(r.SN));
    check_terminated(r.Mac, sizeof(r.Mac));
    check_terminated(r.WifiMac, sizeof(r.WifiMac));
    check_terminated(r.Lot, sizeof(r.Lot));
    check_terminated(r.Ver, sizeof(r.Ver));
    check_terminated(r.MUrl, sizeof(r.MUrl));
    check_terminated(r.Upnp, sizeof(r.Upnp));
    check_terminated(r.ChannelName, sizeof(r.ChannelName));
    check_terminated(r.DevKey, sizeof(r.DevKey));
    check_terminated(r.sender, sizeof(r.sender));

    // The tag search and the "Url" split on the raw bytes as one text.
    std::string text(bytes, size);
    if (char* v = search_server_t::find(text.c_str(), "Url")) {
        _DEVICE_SEARCH_RES_INL u{};
        search_server_t::split_url(v, &u);
        check_terminated(u.host, sizeof(u.host));
        mem_free(v);
    }
    return 0;
}
