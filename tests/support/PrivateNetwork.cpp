/*
 * Runs a callback on a short-lived thread moved into its own network namespace, and waits for that
 * thread to end.
 */
#include "testsupport/PrivateNetwork.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace testsupport {

bool inPrivateNetwork(const std::function<void()>& fn, std::string* why)
{
    bool made = false;
    std::thread t([&] {
        // unshare moves only the calling thread, so the caller keeps its network.
        if (::unshare(CLONE_NEWNET) != 0) {
            *why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
            return;
        }
        if (std::system("ip link set lo up && ip link set lo multicast on && "
                        "ip route add 224.0.0.0/4 dev lo >/dev/null 2>&1") != 0) {
            *why = "cannot configure the loopback interface of the namespace";
            return;
        }
        // Set before fn runs, so true says nothing of fn's outcome.
        made = true;
        fn();
    });
    t.join();
    return made;
}

} // namespace testsupport
