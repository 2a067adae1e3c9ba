#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "os/AudioDevice.h"

namespace os {

// No sound card: each output buffer takes its playing time on the steady
// clock and is gone; each input buffer fills with silence in its time.
class NullAudioDevice : public AudioDevice {
public:
    static std::shared_ptr<NullAudioDevice> shared();
    ~NullAudioDevice() override;

    bool start(const std::shared_ptr<AudioStream>& stream) override;
    void stop(AudioStream* stream) override;

private:
    struct Pacer;
    std::mutex mu_;
    std::map<AudioStream*, std::shared_ptr<Pacer>> pacers_;
};

}  // namespace os
