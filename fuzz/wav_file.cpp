// Arbitrary bytes as a sound file: the player's WAV chunk walk decides
// whether it is a PCM WAV file and how long it plays.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "os/AudioPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/fuzz_wav_file." + std::to_string(::getpid()) + ".wav";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (auto player = os::AudioPlayer::create(path))
        if (!(player->duration() >= 0) || std::isinf(player->duration())) std::abort();
    return 0;
}
