#pragma once
#include <atomic>
#include <cstdint>

#include "os/AudioQueue.h"

class ZQAudioRecorderDelegate;

// Captures the microphone as 8000 Hz 16-bit mono PCM in 20 ms (320-byte)
// buffers and hands each filled one to its delegate on the queue's thread.
class ZQAudioRecorder {
public:
    // initAudioRecorder: queue made, three buffers enqueued, not started.
    ZQAudioRecorder();
    ~ZQAudioRecorder();
    ZQAudioRecorder(const ZQAudioRecorder&) = delete;
    ZQAudioRecorder& operator=(const ZQAudioRecorder&) = delete;

    // False when the queue cannot start at all.
    bool start();
    // False when the queue captures from no microphone (none could be opened).
    bool audible() const;
    // Returns once a callback in progress has returned; none follows.
    void stop();
    bool IsRunning() const { return IsRunning_; }

    os::AudioQueueRef mQueue() const { return mQueue_; }
    std::uint32_t mOutDataFormat() const { return mOutDataFormat_; }
    void setMOutDataFormat(std::uint32_t f) { mOutDataFormat_ = f; }
    ZQAudioRecorderDelegate* audioRecorderDelegate() const { return delegate_; }
    void setAudioRecorderDelegate(ZQAudioRecorderDelegate* d) { delegate_ = d; }
    const os::AudioStreamBasicDescription& mRecordFormat() const { return mRecordFormat_; }

    // Bytes for `seconds` of the format (packet size from the queue when the
    // format has none).
    static std::uint32_t ComputeRecordBufferSize(const os::AudioStreamBasicDescription& format, float seconds,
                                                 os::AudioQueueRef queue = nullptr);

private:
    static void inputCallback(void* user, os::AudioQueueRef queue, os::AudioQueueBufferRef buffer,
                              const os::AudioTimeStamp* startTime, os::UInt32 packets,
                              const os::AudioStreamPacketDescription* descs);

    std::atomic<bool> IsRunning_{false};
    os::AudioQueueRef mQueue_ = nullptr;
    os::AudioQueueBufferRef mBuffers_[3] = {};
    os::AudioStreamBasicDescription mRecordFormat_;
    std::uint32_t mOutDataFormat_ = 0;
    ZQAudioRecorderDelegate* delegate_ = nullptr;
};
