#pragma once
// A fast echo of the device wire framing on 127.0.0.1 (OS-chosen port), for
// throughput measurements: every message comes back with bit 31 of its
// command set and nothing else changed, as the camera peer's echo has it.
// Each connection has a reading and a writing thread joined by a pipe, so
// the peer reads while it writes and never waits for one side to finish.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace peers {

class WireEcho {
public:
    // header_size: 12 (version 1) or 16 (version 2).
    explicit WireEcho(int header_size = 16);
    ~WireEcho();
    WireEcho(const WireEcho&) = delete;
    WireEcho& operator=(const WireEcho&) = delete;

    bool start();
    void stop();
    uint16_t port() const { return port_; }

private:
    void acceptLoop();
    void serve(int fd);

    const int header_size_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<int> fds_;              // open connections
    std::vector<std::thread> threads_;  // two per connection
};

} // namespace peers
