#include "os/SdlAudioDevice.h"

#include "os/AudioStream.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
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

std::shared_ptr<SdlAudioDevice> SdlAudioDevice::shared() {
    static std::mutex mu;
    static std::shared_ptr<SdlAudioDevice> device;
    static bool tried = false;
    std::lock_guard lock(mu);
    if (!tried) {
        tried = true;
        if ((SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            device = std::make_shared<SdlAudioDevice>();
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
    want.samples = 512;
    want.callback = &Open::callback;
    want.userdata = open.get();
    bool input = stream->isInput();
    // No microphone (or none that opens) is no device for an input: the
    // queue then says so, as an output that will not open does.
    if (!input || SDL_GetNumAudioDevices(1) > 0) open->id = SDL_OpenAudioDevice(nullptr, input ? 1 : 0, &want, nullptr, 0);
    if (!open->id) {
        std::fprintf(stderr, "audio: cannot open the %s: %s\n", input ? "microphone" : "output",
                     input && SDL_GetNumAudioDevices(1) <= 0 ? "there is none" : SDL_GetError());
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
}

}  // namespace os
