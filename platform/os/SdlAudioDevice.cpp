#include "os/SdlAudioDevice.h"

#include "os/AudioStream.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace os {

// One SDL device per stream.
struct SdlAudioDevice::Open {
    std::shared_ptr<AudioStream> stream;
    SDL_AudioDeviceID id = 0;

    static void callback(void* user, Uint8* data, int len) {
        auto* self = static_cast<Open*>(user);
        auto n = static_cast<std::size_t>(len);
        if (self->stream->isInput()) {
            self->stream->record(data, n);
        } else {
            std::size_t played = self->stream->play(data, n);
            std::memset(data + played, self->stream->format().mBitsPerChannel == 8 ? 0x80 : 0, n - played);
        }
    }
};

namespace {
std::mutex gHoldMu;  // SDL's subsystem start and end are not thread-safe
int gHolds = 0;
}  // namespace

bool SdlAudioDevice::hold() {
    std::lock_guard lock(gHoldMu);
    // Counted by SDL too: a start by someone else is not ended here.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    ++gHolds;
    return true;
}

void SdlAudioDevice::release() {
    std::lock_guard lock(gHoldMu);
    if (gHolds == 0) return;
    --gHolds;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int SdlAudioDevice::holds() {
    std::lock_guard lock(gHoldMu);
    return gHolds;
}

std::shared_ptr<SdlAudioDevice> SdlAudioDevice::shared() {
    static std::mutex mu;
    static std::shared_ptr<SdlAudioDevice> device;
    static bool tried = false;
    std::lock_guard lock(mu);
    if (!tried) {
        tried = true;
        if (hold()) {
            device = std::make_shared<SdlAudioDevice>();
            release();
        } else {
            std::fprintf(stderr, "audio: no sound device: %s\n", SDL_GetError());
        }
    }
    return device;
}

SdlAudioDevice::~SdlAudioDevice() {
    std::vector<AudioStream*> streams;
    {
        std::lock_guard lock(mu_);
        for (auto& [s, o] : open_) streams.push_back(s);
    }
    for (auto* s : streams) stop(s);
}

bool SdlAudioDevice::start(const std::shared_ptr<AudioStream>& stream) {
    auto open = std::make_shared<Open>();
    open->stream = stream;
    const auto& f = stream->format();
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(f.mSampleRate);
    want.format = f.mBitsPerChannel == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(f.mChannelsPerFrame);
    want.samples = kBufferSamples;
    want.callback = &Open::callback;
    want.userdata = open.get();
    bool input = stream->isInput();
    if (!hold()) {
        std::fprintf(stderr, "audio: no sound device: %s\n", SDL_GetError());
        return false;
    }
    // No microphone (or none that opens) is no device for an input: the
    // queue then says so, as an output that will not open does.
    if (!input || SDL_GetNumAudioDevices(1) > 0) open->id = SDL_OpenAudioDevice(nullptr, input ? 1 : 0, &want, nullptr, 0);
    if (!open->id) {
        std::fprintf(stderr, "audio: cannot open the %s: %s\n", input ? "microphone" : "output",
                     input && SDL_GetNumAudioDevices(1) <= 0 ? "there is none" : SDL_GetError());
        release();
        return false;
    }
    {
        std::lock_guard lock(mu_);
        open_[stream.get()] = open;
    }
    SDL_PauseAudioDevice(open->id, 0);
    return true;
}

void SdlAudioDevice::stop(AudioStream* stream) {
    std::shared_ptr<Open> open;
    {
        std::lock_guard lock(mu_);
        auto it = open_.find(stream);
        if (it == open_.end()) return;
        open = it->second;
        open_.erase(it);
    }
    SDL_CloseAudioDevice(open->id);  // waits for a callback in progress
    release();  // the last stream's end lets SDL's audio go
}

}  // namespace os
