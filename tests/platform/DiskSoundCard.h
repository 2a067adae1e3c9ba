#pragma once
// The sound card, as the window makes it audible, played through SDL's file
// driver: output into one file, the microphone read from another (a path in
// a folder that is not there makes that side fail to open). Made before the
// process first touches SDL's audio; quiet again when it goes.
#include <cstdlib>
#include <string>

#include "os/AudioDevice.h"
#include "os/AudioPlayer.h"

namespace testsupport {

struct DiskSoundCard {
    DiskSoundCard(const std::string& speaker, const std::string& microphone) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", speaker.c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", microphone.c_str(), 1);
        os::AudioDevice::setCurrent(nullptr);
        os::AudioPlayer::setAudible(true);
    }
    ~DiskSoundCard() { os::AudioPlayer::setAudible(false); }
    DiskSoundCard(const DiskSoundCard&) = delete;
    DiskSoundCard& operator=(const DiskSoundCard&) = delete;

    static constexpr const char* kMissing = "/nonexistent/sound.raw";
};

}  // namespace testsupport
