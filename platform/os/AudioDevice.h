#pragma once
#include <memory>

namespace os {

class AudioStream;

// Where audio queues play and capture. The queue starts on the device that
// is current at AudioQueueStart: the one set with setCurrent (a test's
// ManualAudioDevice), else the sound card (SdlAudioDevice) while
// AudioPlayer::isAudible() and one is there, else the NullAudioDevice.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Begins carrying the stream; false when the device cannot.
    virtual bool start(const std::shared_ptr<AudioStream>& stream) = 0;
    // Once it returns the device no longer calls the stream.
    virtual void stop(AudioStream* stream) = 0;

    // nullptr goes back to the default choice.
    static void setCurrent(std::shared_ptr<AudioDevice> device);
    static std::shared_ptr<AudioDevice> current();
};

}  // namespace os
