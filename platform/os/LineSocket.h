#pragma once
#include <cstddef>
#include <string>

namespace os {

// Blocking helpers for the line-oriented loopback connections (the push
// client and its server): connect, write all, read one line.
class LineSocket {
public:
    // "HOST:PORT" split at its last colon; false when either part is missing.
    static bool splitHostPort(const std::string& text, std::string& host, std::string& port);
    // A connected stream socket (close-on-exec), or -1.
    static int connectTo(const std::string& host, const std::string& port);
    static int connectTo(const std::string& hostPort);
    // TCP keep-alive on a connected socket: after `idleSeconds` without
    // traffic the system probes the peer every `intervalSeconds`, and after
    // `count` probes unanswered it reports the connection dead (a read
    // fails). False, with errno, when the system refuses an option.
    static bool setKeepAlive(int fd, int idleSeconds, int intervalSeconds, int count);
    // Writes all of data; false on an error or a closed peer (never SIGPIPE).
    static bool sendAll(int fd, const std::string& data);
    // The next line of fd into `line`, without its "\n" or "\r\n"; bytes read
    // past it stay in `pending`. False on close, an error, or a line longer
    // than maxLine (then `pending` holds more than maxLine bytes).
    static bool readLine(int fd, std::string& pending, std::string& line, std::size_t maxLine);
};

}  // namespace os
