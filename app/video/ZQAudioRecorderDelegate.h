#pragma once
#include <cstdint>

#include "os/AudioQueue.h"

// Receives each filled microphone buffer on the recorder's audio thread;
// `numberPackets` is the number of bytes in the buffer.
class ZQAudioRecorderDelegate {
public:
    virtual ~ZQAudioRecorderDelegate() = default;
    virtual void ZQAudioQueueInputBufferingCallack(os::AudioQueueRef queue, const std::uint8_t* buffer,
                                                   const os::AudioTimeStamp* startTime, std::uint32_t numberPackets) {
        (void)queue, (void)buffer, (void)startTime, (void)numberPackets;
    }
};
