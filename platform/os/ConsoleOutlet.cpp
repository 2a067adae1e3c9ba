/*
 * Puts a pipe and two threads between a file descriptor and its destination. What is written to
 * fd_ goes through the pipe to readPipe(), which adds it to buffer_ by way of take(); writeOut()
 * swaps the buffer out and writes it to original_. mu_ guards the buffer, the drop counts and
 * ended_, and changed_ wakes the writer. Shutdown runs the same way: finish() closes the pipe's
 * write end, the reader sees the end, and the writer drains and stops.
 */
#include "os/ConsoleOutlet.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace os {

ConsoleOutlet::ConsoleOutlet(int fd, std::size_t maxBytes) : fd_(fd), maxBytes_(maxBytes) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    // The old destination must be duplicated before dup2() replaces fd_, or there would be no way
    // back to it.
    original_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (original_ < 0 || ::dup2(p[1], fd_) < 0) {
        ::close(p[0]);
        ::close(p[1]);
        if (original_ >= 0) ::close(original_);
        original_ = -1;
        return;
    }
    ::close(p[1]);
    pipeRead_ = p[0];
    active_ = true;
    reader_ = std::thread([this] { readPipe(); });
    writer_ = std::thread([this] { writeOut(); });
}

ConsoleOutlet::~ConsoleOutlet() { finish(); }

std::size_t ConsoleOutlet::dropped() const {
    std::lock_guard lock(mu_);
    return droppedLines_;
}

void ConsoleOutlet::take(const char* data, std::size_t size) {
    for (std::size_t at = 0; at < size;) {
        const char* nl = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
        const std::size_t end = nl ? static_cast<std::size_t>(nl - data) + 1 : size;
        // A line enters whole or not at all; its start decides.
        if (!dropping_ && buffer_.size() + (end - at) > maxBytes_ && !buffer_.empty()) dropping_ = true;
        if (dropping_) {
            // dropping_ outlives the call, so a line arriving in several chunks is skipped up to
            // its newline and counted once.
            if (nl) {
                ++droppedLines_;
                ++unsaid_;
                dropping_ = false;
            }
        } else {
            buffer_.append(data + at, end - at);
        }
        at = end;
    }
}

void ConsoleOutlet::readPipe() {
    pthread_setname_np(pthread_self(), "console-in");
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(pipeRead_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(mu_);
        if (n <= 0) {
            ended_ = true;
            changed_.notify_all();
            return;
        }
        take(chunk, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
}

void ConsoleOutlet::writeOut() {
    pthread_setname_np(pthread_self(), "console-out");
    std::string out;
    for (;;) {
        {
            std::unique_lock lock(mu_);
            changed_.wait(lock, [this] { return !buffer_.empty() || unsaid_ > 0 || ended_; });
            // Ends only when nothing is left to write, so text buffered when the pipe closed still
            // goes out.
            if (buffer_.empty() && unsaid_ == 0 && ended_) return;
            // Swapping keeps the lock short: the slow write below runs without it while readPipe()
            // goes on filling buffer_.
            out.swap(buffer_);
            buffer_.clear();
            if (unsaid_ > 0 && (buffer_.size() < maxBytes_ / 2 || ended_)) {
                out += "console: " + std::to_string(unsaid_) + " lines dropped (the console was read too slowly)\n";
                unsaid_ = 0;
            }
        }
        for (std::size_t at = 0; at < out.size();) {
            const ssize_t n = ::write(original_, out.data() + at, out.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // nobody reads any more: the rest goes
            at += static_cast<std::size_t>(n);
        }
        out.clear();
    }
}

void ConsoleOutlet::finish() {
    if (!active_) return;
    active_ = false;
    // Text still in stdio's buffer must go through the pipe too; flushed after the descriptor is
    // restored, it would overtake what waits in buffer_.
    if (fd_ == 1) std::fflush(stdout);
    if (fd_ == 2) std::fflush(stderr);
    // The descriptor writes where it did before; the pipe's last writer is gone.
    ::dup2(original_, fd_);
    // The reader sets ended_ at the end of the pipe, and the writer needs that to stop.
    reader_.join();
    writer_.join();
    ::close(pipeRead_);
    ::close(original_);
    pipeRead_ = original_ = -1;
}

}  // namespace os
