/*
 * Answers reachability queries through one process-wide check guarded by a mutex, with an
 * interface scan used while no check is set. Setters swap the check under the lock; a query copies
 * it out first.
 */
#include "os/Reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <mutex>

namespace os {

namespace {

std::mutex& checkMutex() {
    static std::mutex mu;
    return mu;
}

Reachability::Check& currentCheck() {
    static Reachability::Check check;
    return check;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    in_addr a4;
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6;
    if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
    return false;
}

}  // namespace

bool Reachability::defaultCheck(const std::string& host) {
    bool loopbackOk = isLoopbackHost(host);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        // getifaddrs may list an interface with a null address, so that test must come before
        // sa_family is read.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING)) continue;
        int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        bool loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        if (!loopback || loopbackOk) found = true;
    }
    freeifaddrs(list);
    return found;
}

bool Reachability::isReachable(const std::string& host) {
    Check check;
    {
        // The lock ends before the check runs, so a check may itself call setCheck without
        // deadlock.
        std::lock_guard lock(checkMutex());
        check = currentCheck();
    }
    return check ? check(host) : defaultCheck(host);
}

void Reachability::setCheck(Check check) {
    std::lock_guard lock(checkMutex());
    currentCheck() = std::move(check);
}

void Reachability::setReachable(bool reachable) {
    setCheck([reachable](const std::string&) { return reachable; });
}

}  // namespace os
