/*
 * Opens TCP connections and exchanges newline-ended text over them with blocking calls. The caller
 * owns the descriptor connectTo returns and has to close it. The caller also keeps one pending
 * buffer for each connection and passes it to every readLine, since bytes received past one line
 * wait there for the next.
 */
#include "os/LineSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace os {

bool LineSocket::splitHostPort(const std::string& text, std::string& host, std::string& port) {
    // Splitting at the last colon lets "::1:80" give host "::1" and port "80". On false, host and
    // port are left unchanged.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    return true;
}

int LineSocket::connectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return -1;
    int fd = -1;
    // Tries the resolved addresses in order until one connects. A socket that fails is closed
    // before the next attempt, so no descriptor leaks.
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    return fd;
}

int LineSocket::connectTo(const std::string& hostPort) {
    std::string host, port;
    return splitHostPort(hostPort, host, port) ? connectTo(host, port) : -1;
}

bool LineSocket::setKeepAlive(int fd, int idleSeconds, int intervalSeconds, int count) {
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0;
}

bool LineSocket::sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so the loop goes on from sent.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool LineSocket::readLine(int fd, std::string& pending, std::string& line, std::size_t maxLine) {
    for (;;) {
        if (auto end = pending.find('\n'); end != std::string::npos) {
            // The '\r' does not count towards the length: for "hello\r\n" in pending, end is 6 and
            // the length 5.
            if (end - (end > 0 && pending[end - 1] == '\r') > maxLine) return false;
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (pending.size() > maxLine) return false;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace os
