#pragma once
#include <map>
#include <memory>
#include <mutex>

#include "os/AudioDevice.h"

namespace os {

// The sound card through SDL2: output queues play on the default output,
// input queues capture from the default microphone. An output or a
// microphone that is not there or will not open is refused (the queue then
// runs on the null device and says that it has no sound device). SDL's audio
// (and the hot-plug thread that comes with it) is held only while a stream
// or an AudioPlayer sound is open.
class SdlAudioDevice : public AudioDevice {
public:
    // Samples of each device's buffer: small, so that a close (which waits
    // for SDL to play out two buffers) is short.
    static constexpr int kBufferSamples = 512;
    // Nothing when SDL has no audio here.
    static std::shared_ptr<SdlAudioDevice> shared();
    // Takes one hold on SDL's audio, starting it when none was held; false
    // when it will not start. Each hold is given back with release(). Any thread.
    static bool hold();
    static void release();
    // Holds taken and not given back (tests).
    static int holds();
    ~SdlAudioDevice() override;

    bool start(const std::shared_ptr<AudioStream>& stream) override;
    void stop(AudioStream* stream) override;

private:
    struct Open;
    std::mutex mu_;
    std::map<AudioStream*, std::shared_ptr<Open>> open_;
};

}  // namespace os
