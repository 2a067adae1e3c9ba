#pragma once
#include <functional>
#include <string>

namespace testsupport {

// Runs fn on a thread that lives in a fresh network namespace with only the
// loopback interface up (multicast routed to it). Sockets and threads made
// on that thread stay in the namespace, so nothing leaves this machine.
// Answers false, with the reason in why, when the namespace cannot be made
// here (it needs CAP_SYS_ADMIN and the ip tool).
bool inPrivateNetwork(const std::function<void()>& fn, std::string* why);

} // namespace testsupport
