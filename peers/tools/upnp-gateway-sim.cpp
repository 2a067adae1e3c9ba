// A simulated UPnP gateway on loopback for running by hand:
//   upnp-gateway-sim [--external-ip IP]
//     prints its description URL and its SSDP port. Ends on end of input.
//   upnp-gateway-sim --record DIR
//     asks the gateway (its description on 127.0.0.1:49000, in a network
//     namespace of its own where one can be made) what the mapping code asks
//     through miniupnpc, and writes every answer as it came, as the seed
//     corpus of the UPnP fuzz target: a byte choosing the discovery ('S':
//     SSDP; '-': the description's address given), then chunks of
//     [u16 length, little-endian]
//     [bytes] in the order SSDP answer, description, GetStatusInfo,
//     GetExternalIPAddress, AddPortMapping, GetSpecificPortMappingEntry,
//     DeletePortMapping, then the 32 bytes a peer's race sends on the
//     mapped port. One file each for a mapping that is accepted, one that
//     conflicts (718), one that fails, and one that is gone at its check;
//     the first also found by SSDP.

#include "peers/UpnpGatewaySim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr uint16_t k_record_port = 49000; // where the fuzz target serves its description
constexpr char k_service[] = "urn:schemas-upnp-org:service:WANIPConnection:1";

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Everything the other side sends until it closes or is quiet for a while.
std::string read_all(int fd)
{
    std::string got;
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0)
            break;
        ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

std::string ssdp_answer(uint16_t ssdp_port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST: "
                         "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n\r\n";
    sockaddr_in to = loopback(ssdp_port);
    ::sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    char buf[1500];
    std::string got;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) > 0) {
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n > 0)
            got.assign(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
}

std::string http(uint16_t port, const std::string& request)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
        got = read_all(fd);
    ::close(fd);
    return got;
}

std::string action(uint16_t port, const std::string& name, const std::string& args)
{
    std::string body = "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
                       name + " xmlns:u=\"" + k_service + "\">" + args + "</u:" + name +
                       "></s:Body></s:Envelope>\r\n";
    return http(port, "POST /ctl/IPConn HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: text/xml\r\nSOAPAction: \"" + k_service + "#" + name +
                          "\"\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                          body);
}

std::string chunk(const std::string& bytes)
{
    std::string c;
    c.push_back(static_cast<char>(bytes.size() & 0xff));
    c.push_back(static_cast<char>(bytes.size() >> 8));
    return c + bytes;
}

int record_corpus(const std::string& dir)
{
    // A network of our own, so the fixed port is ours (as root only).
    if (::unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up >/dev/null 2>&1") != 0)
        return 1;
    const std::string ext = "4321";
    const std::string mapping = "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + ext +
                                "</NewExternalPort><NewProtocol>TCP</NewProtocol>";
    struct run_t {
        const char* name;
        int add_answer;
        bool gone;
    } runs[] = {{"mapped", 0, false}, {"conflict", 718, false}, {"failed", 501, false}, {"gone", 0, true}};
    for (const run_t& run : runs) {
        peers::UpnpGatewaySim gateway;
        if (!gateway.start(k_record_port)) {
            std::fprintf(stderr, "upnp-gateway-sim: port %u is taken\n", k_record_port);
            return 1;
        }
        if (run.add_answer)
            gateway.pushAddAnswer(run.add_answer);
        const uint16_t port = gateway.port();
        std::string seed = chunk(ssdp_answer(gateway.ssdpPort()));
        seed += chunk(http(port, "GET /rootDesc.xml HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                     "\r\nConnection: close\r\n\r\n"));
        seed += chunk(action(port, "GetStatusInfo", ""));
        seed += chunk(action(port, "GetExternalIPAddress", ""));
        seed += chunk(action(port, "AddPortMapping",
                             mapping + "<NewInternalPort>1500</NewInternalPort><NewInternalClient>127.0.0.1"
                                       "</NewInternalClient><NewEnabled>1</NewEnabled><NewPortMappingDescription>"
                                       "</NewPortMappingDescription><NewLeaseDuration>0</NewLeaseDuration>"));
        if (run.gone)
            gateway.removeMapping(ext);
        seed += chunk(action(port, "GetSpecificPortMappingEntry", mapping));
        seed += chunk(action(port, "DeletePortMapping", mapping));
        std::string sn(32, '\0');
        std::memcpy(sn.data(), "ZQ0001", 6);
        seed += chunk(sn);
        gateway.stop();
        // SSDP costs a second an input (miniupnpc's shortest search): one seed.
        for (const char* way : {"-", "S"}) {
            if (way[0] == 'S' && run.add_answer + run.gone != 0)
                continue;
            std::ofstream out(dir + "/" + run.name + (way[0] == 'S' ? "-ssdp" : ""), std::ios::binary);
            out << way << seed;
            if (!out)
                return 1;
        }
    }
    std::printf("recorded %zu exchanges into %s\n", sizeof(runs) / sizeof(runs[0]) + 1, dir.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "--record"))
        return record_corpus(argv[2]);
    peers::UpnpGatewaySim gateway;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--external-ip")) {
            gateway.setExternalIp(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: upnp-gateway-sim [--external-ip IP] | --record DIR\n");
            return 2;
        }
    }
    if (!gateway.start()) {
        std::fprintf(stderr, "upnp-gateway-sim: cannot listen\n");
        return 1;
    }
    std::printf("%s\n%u\n", gateway.descriptionUrl().c_str(), gateway.ssdpPort());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    gateway.stop();
    return 0;
}
