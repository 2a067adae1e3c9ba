/*
 * Keeps one process-wide device choice under a mutex and falls back from it to SDL, then to the
 * null device.
 */
#include "os/AudioDevice.h"

#include "os/AudioPlayer.h"
#include "os/NullAudioDevice.h"
#include "os/SdlAudioDevice.h"

#include <mutex>

namespace os {

namespace {
std::mutex gMu;
std::shared_ptr<AudioDevice> gChosen;
}  // namespace

void AudioDevice::setCurrent(std::shared_ptr<AudioDevice> device) {
    std::lock_guard lock(gMu);
    gChosen = std::move(device);
}

std::shared_ptr<AudioDevice> AudioDevice::current() {
    {
        std::lock_guard lock(gMu);
        if (gChosen) return gChosen;
    }
    // gMu is already released here, so looking up the SDL device does not block setCurrent.
    if (AudioPlayer::isAudible()) {
        if (auto sdl = SdlAudioDevice::shared()) return sdl;
    }
    return NullAudioDevice::shared();
}

}  // namespace os
