// Stopping the looping alarm sound on the UI thread while it plays on a sound
// device (SDL's dummy driver, which plays out two buffers when a device
// closes): the time the stop holds the calling thread, against the close of
// an SDL device of the same sound on the caller, with the 4,096-sample
// buffer SDL gives a WAV file (what a stop used to wait for) and with the
// small buffer the players now open.

#include "RatioReporter.h"

#include "Common/CCPlayer.h"
#include "os/AudioPlayer.h"
#include "os/Bundle.h"
#include "os/SdlAudioDevice.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// How SDL describes a sound's samples (rate, format, channels, buffer), as a
// WAV file's loading fills it in.
using WavFormat = std::remove_pointer_t<decltype(SDL_LoadWAV_RW(nullptr, 0, nullptr, nullptr, nullptr))>;

void silence(void*, Uint8* out, int len) { SDL_memset(out, 0, static_cast<size_t>(len)); }

// The app's stop of the fire sound, the device open and playing.
void BM_AlarmSoundStop(benchmark::State& state)
{
    CCPlayer& player = CCPlayer::sharedInstance();
    if (!player.firePlayer()) {
        state.SkipWithError("no fire sound");
        return;
    }
    for (auto _ : state) {
        player.play(CCPlayer::kFire);
        os::AudioPlayer::settleDevices();
        auto start = Clock::now();
        player.stop();
        state.SetIterationTime(since(start));
        os::AudioPlayer::settleDevices();
    }
}

// An SDL device of the fire sound's format with the buffer given, playing,
// closed on the caller.
void BM_CloseOnCaller(benchmark::State& state)
{
    auto path = os::Bundle::main().pathForResource("sounds/fire_alarm", "wav");
    WavFormat format{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!path || !SDL_LoadWAV(path->c_str(), &format, &samples, &length)) {
        state.SkipWithError("no fire sound");
        return;
    }
    SDL_FreeWAV(samples);
    format.samples = static_cast<Uint16>(state.range(0));
    format.callback = &silence;
    for (auto _ : state) {
        if (!os::SdlAudioDevice::hold()) {
            state.SkipWithError("no SDL audio");
            return;
        }
        SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &format, nullptr, 0);
        if (!id) {
            os::SdlAudioDevice::release();
            state.SkipWithError("the device does not open");
            return;
        }
        SDL_PauseAudioDevice(id, 0);
        auto start = Clock::now();
        SDL_CloseAudioDevice(id);
        state.SetIterationTime(since(start));
        os::SdlAudioDevice::release();
    }
}

BENCHMARK(BM_AlarmSoundStop)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CloseOnCaller)->Arg(4096)->Arg(os::SdlAudioDevice::kBufferSamples)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    os::AudioPlayer::setAudible(true);
    RatioReporter reporter;
    reporter.run(argc, argv);
    const std::string small = "BM_CloseOnCaller/" + std::to_string(os::SdlAudioDevice::kBufferSamples);
    auto ms = [&](const std::string& benchmark) {
        std::vector<double> v = reporter.times(benchmark);
        for (double& x : v) x *= 1000;
        return v;
    };
    // Milliseconds the caller is held: the stop, and the closes it no longer waits for.
    reporter.print_values("alarm_sound_stop_ms", ms("BM_AlarmSoundStop"), "<", 100);
    reporter.print_values("alarm_sound_close_4096_samples_on_caller_ms", ms("BM_CloseOnCaller/4096"), nullptr, 0);
    reporter.print_values("alarm_sound_close_small_buffer_on_caller_ms", ms(small), nullptr, 0);
    reporter.print("alarm_sound_stop_vs_close_on_caller", "BM_AlarmSoundStop", "BM_CloseOnCaller/4096", "<=", 0.1);
    return reporter.finish();
}
