#pragma once
// The phone's own IPv4 network on Linux: address and mask of an interface
// from the interface list, and the default gateway from the kernel's routing
// table (/proc/net/route of the calling thread's network namespace).

#include "utility/device_search_records.h"

#include <string>

class local_network_t {
public:
    // A default route through a gateway in 192.168.0.0/16, the last one of
    // the table winning: its gateway and interface; false when none.
    static bool default_gateway_in(const std::string& route_table, std::string* gateway,
                                   std::string* interface_name);
    // The same on the system's table.
    static bool getdefaultgateway(std::string* gateway, std::string* interface_name);
    // IPv4 netmask and address of the named interface.
    static bool getSubnetMask(const char* interface_name, std::string* mask);
    static bool routerIp(const char* interface_name, std::string* ip);

    // Address, mask and gateway: the interface is the configured one, else
    // the default route's; of its addresses, the one in the gateway's subnet.
    // 0, or DEVICE_SEARCH_E_NO_NETWORK.
    static int find(const char* interface_name, _LOCAL_NET_INFO* info);
};
