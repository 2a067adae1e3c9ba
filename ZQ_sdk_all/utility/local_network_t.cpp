/*
 * Finds the phone's IPv4 address, mask and gateway from Linux's route table and interface list.
 * find runs the whole chain: the route table yields the gateway and its interface, then getifaddrs
 * yields the address on that interface or on the one the caller named. info is written only once
 * both lookups have succeeded, so a failure leaves it untouched.
 */
#include "utility/local_network_t.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/route.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string dotted(in_addr a)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof(text));
    return text;
}

// An IPv4 address of an interface from getifaddrs with its mask: the one
// whose subnet holds the gateway when one is given, else the first.
bool interface_address(const char* name, const char* gateway, std::string* ip, std::string* mask)
{
    if (!name || !*name)
        return false;
    in_addr via{};
    // Without a gateway that parses, matching is off and the interface's first IPv4 address is the
    // result.
    bool match_gateway = gateway && inet_pton(AF_INET, gateway, &via) == 1;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_name || std::strcmp(i->ifa_name, name) != 0 || !i->ifa_addr ||
            i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
            continue;
        in_addr a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
        in_addr m = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr;
        bool same_subnet = match_gateway && (a.s_addr & m.s_addr) == (via.s_addr & m.s_addr);
        if (!found || same_subnet) {
            *ip = dotted(a);
            *mask = dotted(m);
            found = true;
        }
        if (same_subnet)
            break;
    }
    freeifaddrs(list);
    return found;
}

void copy_field(char (&field)[32], const std::string& value)
{
    std::snprintf(field, sizeof(field), "%s", value.c_str());
}

} // namespace

bool local_network_t::default_gateway_in(const std::string& route_table, std::string* gateway,
                                         std::string* interface_name)
{
    std::istringstream lines(route_table);
    std::string line;
    std::getline(lines, line); // the column titles
    bool found = false;
    while (std::getline(lines, line)) {
        char name[64] = {};
        unsigned destination = 0, via = 0, flags = 0;
        // The columns read are interface, destination, gateway and flags, the last three in
        // hexadecimal; a line that does not give all four is skipped.
        if (std::sscanf(line.c_str(), "%63s %x %x %x", name, &destination, &via, &flags) != 4)
            continue;
        // Destination 0 marks a default route; it must also be up and lead through a gateway.
        if (destination != 0 || !(flags & RTF_UP) || !(flags & RTF_GATEWAY))
            continue;
        // The words are in network order: the first byte is the lowest.
        in_addr a{};
        // Stored without swapping: on a little-endian machine the text 0101A8C0 becomes the bytes
        // C0 A8 01 01, which is 192.168.1.1.
        a.s_addr = via;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&a.s_addr);
        if (bytes[0] != 192 || bytes[1] != 168)
            continue;
        *gateway = dotted(a);
        *interface_name = name;
        // The loop goes on after a match, so a later default route replaces this one.
        found = true;
    }
    return found;
}

bool local_network_t::getdefaultgateway(std::string* gateway, std::string* interface_name)
{
    // The calling thread's namespace; older kernels only have /proc/net.
    std::ifstream table("/proc/thread-self/net/route");
    if (!table)
        table.open("/proc/net/route");
    if (!table)
        return false;
    std::stringstream text;
    text << table.rdbuf();
    return default_gateway_in(text.str(), gateway, interface_name);
}

bool local_network_t::getSubnetMask(const char* interface_name, std::string* mask)
{
    std::string ip;
    return interface_address(interface_name, nullptr, &ip, mask);
}

bool local_network_t::routerIp(const char* interface_name, std::string* ip)
{
    std::string mask;
    return interface_address(interface_name, nullptr, ip, &mask);
}

int local_network_t::find(const char* interface_name, _LOCAL_NET_INFO* info)
{
    std::string gateway, route_interface, mask, ip;
    if (!getdefaultgateway(&gateway, &route_interface))
        return DEVICE_SEARCH_E_NO_NETWORK;
    // A given name replaces only the interface. The gateway still comes from the default route, so
    // find fails without such a route even when a name is given.
    const char* name = (interface_name && *interface_name) ? interface_name : route_interface.c_str();
    if (!interface_address(name, gateway.c_str(), &ip, &mask))
        return DEVICE_SEARCH_E_NO_NETWORK;
    copy_field(info->ip, ip);
    copy_field(info->mask, mask);
    copy_field(info->gateway, gateway);
    return 0;
}
