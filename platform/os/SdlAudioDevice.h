#pragma once
#include <map>
#include <memory>
#include <mutex>

#include "os/AudioDevice.h"

namespace os {

// The sound card through SDL2: output queues play on the default output,
// input queues capture from the default microphone. An output or a
// microphone that is not there or will not open is refused (the queue then
// runs on the null device and says that it has no sound device).
class SdlAudioDevice : public AudioDevice {
public:
    // Nothing when SDL has no audio here.
    static std::shared_ptr<SdlAudioDevice> shared();
    ~SdlAudioDevice() override;

    bool start(const std::shared_ptr<AudioStream>& stream) override;
    void stop(AudioStream* stream) override;

private:
    struct Open;
    std::mutex mu_;
    std::map<AudioStream*, std::shared_ptr<Open>> open_;
};

}  // namespace os
