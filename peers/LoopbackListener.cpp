/*
 * Opens a TCP listening socket bound to the loopback address only, along with the pipe used to
 * wake its accept loop.
 */
#include "peers/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peers {

bool LoopbackListener::open(uint16_t port, int backlog, int& fd, uint16_t& bound, int wake[2])
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof(addr);
    // getsockname must follow bind, because with port 0 the real number exists only then. The pipe
    // comes last, so a failure at any step leaves just the socket to close.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        // Keeps the caller from using a descriptor number the system may hand out again.
        fd = -1;
        return false;
    }
    bound = ntohs(addr.sin_port);
    return true;
}

}  // namespace peers
