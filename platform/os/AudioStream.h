#pragma once
#include <cstddef>
#include <cstdint>

#include "os/AudioQueue.h"

namespace os {

// What an AudioDevice sees of one started audio queue. Any thread may call
// it; finished buffers go to the queue's callback on the queue's own thread.
// After the queue stopped every call does nothing.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // The queue's format, with bytes per frame and per packet filled in.
    virtual const AudioStreamBasicDescription& format() const = 0;
    virtual bool isInput() const = 0;
    // Output: bytes left to play in the buffer at the head; input: room left
    // in the buffer being filled. 0 when no buffer is enqueued.
    virtual std::size_t pendingBytes() const = 0;
    // Output: copies up to n bytes of the enqueued buffers, in order; each
    // buffer played to its end goes back to the callback. Returns the bytes
    // copied (the device plays silence for the rest).
    virtual std::size_t play(std::uint8_t* out, std::size_t n) = 0;
    // Input: writes the microphone's bytes into the enqueued buffers, in
    // order; each full buffer goes to the callback. Returns the bytes taken.
    virtual std::size_t record(const std::uint8_t* in, std::size_t n) = 0;
    // Waits until every buffer finished so far has been through the callback
    // (or the queue stopped).
    virtual void waitForCallbacks() = 0;
};

}  // namespace os
