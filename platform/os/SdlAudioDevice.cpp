#include "os/SdlAudioDevice.h"

#include "os/AudioStream.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace os {

// One SDL device per stream, or, for a microphone SDL cannot open, a thread
// that makes a tone in real time.
struct SdlAudioDevice::Open {
    std::shared_ptr<AudioStream> stream;
    SDL_AudioDeviceID id = 0;
    std::thread tone;
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;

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

    // A quiet 440 Hz tone, handed over in 20 ms pieces on the steady clock.
    void makeTone() {
        using Clock = std::chrono::steady_clock;
        const auto& f = stream->format();
        const auto frames = static_cast<std::size_t>(f.mSampleRate / 50);
        std::vector<std::uint8_t> piece(frames * f.mBytesPerFrame);
        double phase = 0;
        auto due = Clock::now();
        std::unique_lock lock(mu);
        while (!stop) {
            for (std::size_t i = 0; i < frames; ++i) {
                double v = 0.2 * std::sin(phase);
                phase += 2 * M_PI * 440 / f.mSampleRate;
                for (UInt32 c = 0; c < f.mChannelsPerFrame; ++c) {
                    std::uint8_t* p = piece.data() + i * f.mBytesPerFrame + c * (f.mBitsPerChannel / 8);
                    if (f.mBitsPerChannel == 8) {
                        p[0] = static_cast<std::uint8_t>(128 + v * 127);
                    } else {
                        auto s = static_cast<std::int16_t>(v * 32767);
                        std::memcpy(p, &s, 2);
                    }
                }
            }
            due += std::chrono::milliseconds(20);
            if (cv.wait_until(lock, due, [&] { return stop; })) break;
            lock.unlock();
            stream->record(piece.data(), piece.size());
            lock.lock();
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
    if (!input || SDL_GetNumAudioDevices(1) > 0) open->id = SDL_OpenAudioDevice(nullptr, input ? 1 : 0, &want, nullptr, 0);
    if (!open->id && !input) {
        std::fprintf(stderr, "audio: cannot open the output: %s\n", SDL_GetError());
        return false;
    }
    {
        std::lock_guard lock(mu_);
        open_[stream.get()] = open;
    }
    if (open->id) SDL_PauseAudioDevice(open->id, 0);
    else open->tone = std::thread([open] { open->makeTone(); });  // no microphone: a tone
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
    if (open->id) SDL_CloseAudioDevice(open->id);  // waits for a callback in progress
    {
        std::lock_guard lock(open->mu);
        open->stop = true;
    }
    open->cv.notify_all();
    if (open->tone.joinable()) open->tone.join();
}

}  // namespace os
