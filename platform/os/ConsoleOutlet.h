#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace os {

// Keeps a slow reader of a console (a pipe into a script, a terminal that
// is scrolled back) from holding the threads that write to it: the file
// descriptor is turned into a pipe that a thread of its own empties at
// once into a buffer of at most kMaxBytes; another thread writes the buffer
// to where the descriptor went before, at the reader's pace. Past the bound
// whole lines are dropped and counted, and a line saying how many takes
// their place once there is room. finish() puts the descriptor back and
// writes out what is buffered, however slowly it is read.
class ConsoleOutlet {
public:
    static constexpr std::size_t kMaxBytes = 1024 * 1024;

    // Takes `fd` over (1: standard output, 2: standard error); false, and
    // the descriptor left as it was, when the system refuses a pipe.
    explicit ConsoleOutlet(int fd, std::size_t maxBytes = kMaxBytes);
    ~ConsoleOutlet();
    ConsoleOutlet(const ConsoleOutlet&) = delete;
    ConsoleOutlet& operator=(const ConsoleOutlet&) = delete;

    bool active() const { return active_; }
    // Lines dropped so far.
    std::size_t dropped() const;
    void finish();

private:
    void readPipe();
    void writeOut();
    // With mu_ held: the text as it may enter the buffer (whole lines dropped past the bound).
    void take(const char* data, std::size_t size);

    const int fd_;
    const std::size_t maxBytes_;
    int original_ = -1;  // where fd_ wrote before
    int pipeRead_ = -1;
    bool active_ = false;
    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::string buffer_;
    std::size_t droppedLines_ = 0, unsaid_ = 0;  // dropped, and of them not yet said
    bool dropping_ = false;  // inside a line being dropped
    bool ended_ = false;     // the pipe is closed: write out and end
    std::thread reader_, writer_;
};

}  // namespace os
