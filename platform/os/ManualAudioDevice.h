#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "os/AudioDevice.h"

namespace os {

// A device a test drives: it lets output buffers play and microphone
// buffers fill when told, keeps what was played and takes what the test
// says the microphone hears. The callbacks run on the queues' threads.
//
//   auto dev = std::make_shared<ManualAudioDevice>();
//   AudioDevice::setCurrent(dev);
//   ... AudioQueueStart(q, nullptr) ...
//   dev->playOutput(3);        // three buffers played, callbacks returned
//   dev->played();             // their bytes, in order
class ManualAudioDevice : public AudioDevice {
public:
    bool start(const std::shared_ptr<AudioStream>& stream) override;
    void stop(AudioStream* stream) override;

    // Plays n whole buffers on each started output queue. With `wait`, each
    // buffer's callback has returned before the next plays (so buffers it
    // enqueues again play too). The number of buffers played.
    int playOutput(int n, bool wait = true);
    // The bytes played so far, in order.
    std::vector<std::uint8_t> played() const;
    // What the microphone hears next (appended).
    void hear(const std::vector<std::uint8_t>& pcm);
    // Fills n buffers on each started input queue from what was heard
    // (silence when that runs out). The number of buffers filled.
    int fillInput(int n, bool wait = true);
    // Queues started and not stopped.
    std::size_t streamCount() const;

private:
    std::vector<std::shared_ptr<AudioStream>> streams(bool input) const;
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<AudioStream>> streams_;
    std::vector<std::uint8_t> played_;
    std::deque<std::uint8_t> heard_;
};

}  // namespace os
