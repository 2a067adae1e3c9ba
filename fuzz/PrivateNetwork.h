#pragma once
// Puts the whole fuzzing process into a network of its own before any thread
// starts (call it from LLVMFuzzerInitialize): a new user and network
// namespace, or a network namespace alone where the first is refused (root
// in a container). Inside, only the loopback interface exists; it is brought
// up with multicast and the multicast route, so SSDP stays on it too. No
// packet a fuzzed input asks for can leave the machine, and fixed ports
// cannot clash with anyone else's.

#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz_net {

inline void write_file(const char* path, const std::string& text)
{
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// Loopback up with multicast, and 224.0.0.0/4 routed to it.
inline bool configure_loopback(std::string* why)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "lo");
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING | IFF_MULTICAST);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (!ok) {
        *why = std::string("cannot bring up lo: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    rtentry rt{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&rt.rt_dst);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = htonl(0xE0000000u);
    auto* mask = reinterpret_cast<sockaddr_in*>(&rt.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = htonl(0xF0000000u);
    char dev[] = "lo";
    rt.rt_dev = dev;
    rt.rt_flags = RTF_UP;
    if (::ioctl(fd, SIOCADDRT, &rt) != 0 && errno != EEXIST) {
        *why = std::string("cannot route multicast to lo: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

// An IPv4 socket address (host and port in host order).
inline sockaddr_in address(uint32_t host, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(host);
    a.sin_port = htons(port);
    return a;
}

// True when the process now lives in a network of its own; else why not.
inline bool enter(std::string* why)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        // The same identity inside, so files and tools behave as before.
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    } else {
        std::string first = std::strerror(errno);
        if (::unshare(CLONE_NEWNET) != 0) {
            *why = "unshare(CLONE_NEWUSER|CLONE_NEWNET): " + first +
                   "; unshare(CLONE_NEWNET): " + std::strerror(errno);
            return false;
        }
    }
    return configure_loopback(why);
}

// For targets whose inputs may name any host: a private network, or no
// fuzzing at all. Where CI requires one (ZQ_REQUIRE_NETNS=1) its absence
// fails the run; elsewhere the target says why and leaves every input alone.
inline bool require(const char* target)
{
    std::string why;
    if (enter(&why))
        return true;
    std::fprintf(stderr, "%s: no private network namespace (%s); inputs could reach other hosts, so none is run\n",
                 target, why.c_str());
    const char* required = std::getenv("ZQ_REQUIRE_NETNS");
    if (required && std::strcmp(required, "1") == 0)
        std::exit(1);
    return false;
}

} // namespace fuzz_net
