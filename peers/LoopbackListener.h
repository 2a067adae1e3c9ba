#pragma once
#include <cstdint>

namespace peers {

// The listening side of a peer on 127.0.0.1.
class LoopbackListener {
public:
    // A listening socket (close-on-exec, address reuse) on `port` (0: one the
    // system picks) together with a non-blocking wake pipe for the accept
    // loop; false with nothing left open when any step fails.
    static bool open(uint16_t port, int backlog, int& fd, uint16_t& bound, int wake[2]);
};

}  // namespace peers
