#pragma once
// The server side of HTTP exchanges with a fuzzed reply, stepped from the
// target's own wait (the run loop's, or a plain loop): each connection's
// request is read whole (header and its Content-Length body), answered with
// the bytes the answer function gives for it, half-closed, and then drained
// until the client lets go. Nothing runs on a thread of its own, so every
// input ends with its connections answered and closed.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace fuzz_http {

// A listening socket on 127.0.0.1 (port 0: one the system picks; the port
// taken is written back).
inline int listener(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        std::abort();
    port = ntohs(a.sin_port);
    return fd;
}

class Server {
public:
    // The reply to one request, given its raw bytes and its number (from 0).
    using Answer = std::function<std::string(const std::string& request, int index)>;

    Server(int listenFd, Answer answer) : listenFd_(listenFd), answer_(std::move(answer)) {}
    ~Server() { finish(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void step() {
        int fd;
        while ((fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0)
            conns_.push_back(Conn{fd});
        for (Conn& c : conns_) serve(c);
    }
    // Requests answered so far.
    int answered() const { return answered_; }
    void finish() {
        for (Conn& c : conns_) ::close(c.fd);
        conns_.clear();
        // A client that never got as far as its request leaves nothing behind.
        int stray;
        while ((stray = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) ::close(stray);
    }

private:
    struct Conn {
        int fd = -1;
        std::string request;
        std::string reply;
        std::size_t sent = 0;
        bool replied = false;
        bool answered = false;
    };

    void serve(Conn& c) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(c.fd, buf, sizeof buf)) > 0) c.request.append(buf, std::size_t(n));
        if (c.replied) return;
        if (!c.answered) {
            auto end = c.request.find("\r\n\r\n");
            if (end == std::string::npos) return;
            std::size_t length = 0;
            auto at = c.request.find("Content-Length: ");
            if (at != std::string::npos && at < end) length = std::strtoul(c.request.c_str() + at + 16, nullptr, 10);
            if (c.request.size() < end + 4 + length) return;
            c.reply = answer_(c.request, answered_++);
            c.answered = true;
        }
        while (c.sent < c.reply.size()) {
            n = ::send(c.fd, c.reply.data() + c.sent, c.reply.size() - c.sent, MSG_NOSIGNAL);
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN) return;
                break;
            }
            c.sent += std::size_t(n);
        }
        ::shutdown(c.fd, SHUT_WR);
        c.replied = true;
    }

    int listenFd_;
    Answer answer_;
    std::vector<Conn> conns_;
    int answered_ = 0;
};

}  // namespace fuzz_http
