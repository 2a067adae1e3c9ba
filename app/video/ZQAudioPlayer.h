#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "os/AudioQueue.h"
#include "video/NSCycleBuffer.h"

// Plays 16-bit mono PCM handed to it in pieces through an output audio
// queue of three buffers, refilled from a ring; silence when the ring is
// empty or playback is stopped (the queue keeps running).
class ZQAudioPlayer {
public:
    static constexpr std::uint32_t kBufferBytes = 1000;
    static constexpr std::uint32_t kPieceBytes = 320;  // 20 ms at 8000 Hz, 16 bits
    static constexpr std::int64_t kMaxQueued = 200;

    // initAudioPlayer:bitsPerChannel:SampleRate:Channel: (always mono).
    ZQAudioPlayer(std::uint32_t format, std::int64_t bitsPerChannel, std::int32_t sampleRate, std::uint32_t channel);
    ~ZQAudioPlayer();
    ZQAudioPlayer(const ZQAudioPlayer&) = delete;
    ZQAudioPlayer& operator=(const ZQAudioPlayer&) = delete;

    // False when the queue cannot start at all.
    bool startWithEmptyDataSize(std::int64_t size);
    // False when the queue plays to no sound device (none could be opened).
    bool audible() const;
    void start() { IsRunning_ = true; }
    void stop() { IsRunning_ = false; }
    bool IsRunning() const { return IsRunning_; }
    // Drops the piece while stopped or when more than kMaxQueued wait; keeps
    // no more of it than a queue buffer plays.
    void enqueueData(const void* bytes, std::int64_t dataBytesSize);
    void resetAudioData();
    void dispose();

    os::AudioQueueRef queue() const { return queue_; }
    std::uint32_t mInputDataFormat() const { return mInputDataFormat_; }
    NSCycleBuffer& audioData() { return audioData_; }
    const os::AudioStreamBasicDescription& dataFormat() const { return dataFormat_; }

private:
    static void outputCallback(void* user, os::AudioQueueRef queue, os::AudioQueueBufferRef buffer);
    void fill(os::AudioQueueBufferRef buffer);

    std::atomic<bool> IsRunning_{false};
    os::AudioStreamBasicDescription dataFormat_;
    os::AudioQueueRef queue_ = nullptr;
    os::AudioQueueBufferRef buffers_[3] = {};
    std::uint32_t mInputDataFormat_;
    // Pieces are cut to a queue buffer: the slots never grow.
    NSCycleBuffer audioData_{300, 4096, kBufferBytes, 300 * 4096};
    std::mutex audioLock_;
};
