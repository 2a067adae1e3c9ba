/*
 * Serves stored HTTP replies byte for byte on loopback and builds such replies, including ones
 * whose compressed body is cut short. start() opens the listener and runs acceptLoop(), which
 * hands a connection to a thread of its own in serve(); that thread reads one request, looks its
 * path up and writes the stored bytes. mu_ guards the answers, the counts, the open descriptors
 * and the thread list. Answers and counts survive stop(), so a later start() goes on with them.
 */
#include "peers/VerbatimReplies.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "peers/LoopbackListener.h"
#include "peers/PlatformServer.h"

namespace peers {

VerbatimReplies::~VerbatimReplies() { stop(); }

bool VerbatimReplies::start() {
    if (fd_ >= 0) return false;
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up first must not end the process
    if (!LoopbackListener::open(0, 16, fd_, port_, wake_)) return false;
    // Cleared before the acceptor exists, because an earlier stop() leaves it set and acceptLoop()
    // closes new connections while it is.
    stopping_ = false;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void VerbatimReplies::stop() {
    if (fd_ < 0) return;
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    // The acceptor is joined first: after that no connection can be added behind the back of the
    // shutdown below.
    acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        // Shutting down wakes threads blocked in read or write; closing is left to serve(), which
        // owns the descriptor.
        for (int c : open_) ::shutdown(c, SHUT_RDWR);
        threads.swap(threads_);
    }
    // Joined without mu_, since serve() takes that lock before it ends and would otherwise never
    // finish.
    for (auto& t : threads) t.join();
    ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    fd_ = wake_[0] = wake_[1] = -1;
}

std::string VerbatimReplies::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void VerbatimReplies::answer(const std::string& path, std::string bytes) {
    std::lock_guard lock(mu_);
    answers_[path] = std::move(bytes);
}

std::size_t VerbatimReplies::requestsTo(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

void VerbatimReplies::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // The wake descriptor is looked at before the listener, so a stop wins over a client that
        // is waiting.
        if (fds[0].revents) return;
        if (!(fds[1].revents & POLLIN)) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::lock_guard lock(mu_);
        if (stopping_) {
            ::close(c);
            continue;
        }
        // Descriptor and thread are recorded under one lock, so serve() cannot reach its own erase
        // before the entry is there.
        open_.push_back(c);
        threads_.emplace_back([this, c] { serve(c); });
    }
}

void VerbatimReplies::serve(int c) {
    // The request's head and as much of its body as its Content-Length says.
    std::string request;
    char buf[4096];
    std::size_t headEnd = std::string::npos;
    // Reads until the blank line that ends the head, giving up at 1 MiB. If it never comes, the
    // reply stays empty: nothing is counted and the connection ends without a byte.
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos && request.size() < (1u << 20)) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, std::size_t(n));
    }
    std::string reply;
    if (headEnd != std::string::npos) {
        std::size_t length = 0;
        std::string head = request.substr(0, headEnd);
        // Header names are case-insensitive, so the search runs on a lowered copy; the path is
        // later cut from the untouched request.
        for (char& ch : head) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        // The match covers 17 characters, the line break included, and strtoull skips the blanks
        // after the colon. Without the header the length stays 0 and no body is awaited.
        if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::size_t(std::strtoull(head.c_str() + at + 17, nullptr, 10));
        while (request.size() < headEnd + 4 + length) {
            ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, std::size_t(n));
        }
        // The target lies between the first two spaces: "GET /a?x=1 HTTP/1.1" gives "/a?x=1", and
        // the path counted and looked up is "/a".
        const std::size_t sp = request.find(' ');
        std::string target = sp == std::string::npos ? "" : request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
        std::string path = target.substr(0, target.find('?'));
        std::lock_guard lock(mu_);
        ++counts_[path];
        auto it = answers_.find(path);
        // Copied under the lock, so the slow write below runs without it and answer() may replace
        // the entry meanwhile.
        reply = it != answers_.end() ? it->second
                                     : VerbatimReplies::reply("no answer for " + path, {"Content-Type: text/plain"},
                                                              Framing::Length, 404);
    }
    for (std::size_t sent = 0; sent < reply.size();) {
        ssize_t n = ::write(c, reply.data() + sent, reply.size() - sent);
        if (n <= 0) break;
        sent += std::size_t(n);
    }
    ::shutdown(c, SHUT_WR);
    // What the client still sends is read and dropped, so the close sends no reset before the reply.
    while (::read(c, buf, sizeof buf) > 0) {
    }
    std::lock_guard lock(mu_);
    // Erasing and closing happen under one lock, so stop() cannot shut down a number that the
    // system has already given to another descriptor.
    open_.erase(std::remove(open_.begin(), open_.end(), c), open_.end());
    ::close(c);
}

std::string VerbatimReplies::compress(const std::string& bytes, Coding how) {
    if (how == Coding::Gzip) return PlatformServer::compress(bytes, PlatformServer::Compression::Gzip);
    std::string zlib = PlatformServer::compress(bytes, PlatformServer::Compression::Deflate);
    // The size test also keeps the subtraction below from wrapping; a 20-byte stream leaves 14
    // bytes.
    if (how == Coding::Zlib || zlib.size() < 6) return zlib;
    // Bare deflate data: the zlib stream without its two-byte header and its four-byte check.
    return zlib.substr(2, zlib.size() - 6);
}

std::string VerbatimReplies::reply(const std::string& body, const std::vector<std::string>& headers, Framing framing,
                                   int status) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    out += "Connection: close\r\n";
    if (framing == Framing::Length) {
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return out;
    }
    out += "Transfer-Encoding: chunked\r\n\r\n";
    constexpr std::size_t kChunk = 1000;
    char size[32];
    // A body of 2500 bytes becomes chunks of 3e8, 3e8 and 1f4 (1000, 1000 and 500). An empty one
    // skips the loop, as a zero-size chunk would end the body.
    for (std::size_t at = 0; at < body.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size;
        out.append(body, at, n);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

const char* VerbatimReplies::encodingName(Coding how) { return how == Coding::Gzip ? "gzip" : "deflate"; }

std::string VerbatimReplies::compressedReply(const std::string& bytes, Coding how, Framing framing, double keep,
                                             const std::string& contentType) {
    std::string body = compress(bytes, how);
    // The cut comes before framing: 1000 compressed bytes with keep 0.5 go out under a
    // Content-Length of 500, so the HTTP message is whole while the compressed data stops early.
    // The clamp keeps resize from padding the body.
    body.resize(std::size_t(double(body.size()) * std::clamp(keep, 0.0, 1.0)));
    return reply(body, {"Content-Type: " + contentType, std::string("Content-Encoding: ") + encodingName(how)},
                 framing);
}

}  // namespace peers
