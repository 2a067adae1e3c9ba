#include "os/AudioPlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>

#include "os/OperationQueue.h"
#include "os/RunLoop.h"
#include "os/SdlAudioDevice.h"
#include "os/SoundEvents.h"

namespace os {

namespace {

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Duration of a PCM WAV file, or a negative value when it is not one.
double wavDuration(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    unsigned char head[12];
    if (!in.read(reinterpret_cast<char*>(head), 12)) return -1;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
    std::uint32_t byteRate = 0;
    bool haveFormat = false;
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char ch[8];
        if (!in.read(reinterpret_cast<char*>(ch), 8)) return -1;
        std::uint32_t size = le32(ch + 4);
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            if (size < 16 || size > 1024) return -1;
            std::vector<unsigned char> fmt(size);
            if (!in.read(reinterpret_cast<char*>(fmt.data()), size)) return -1;
            if (le16(fmt.data()) != 1) return -1;  // PCM only
            byteRate = le32(fmt.data() + 8);
            haveFormat = byteRate != 0;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            if (!haveFormat) return -1;
            return static_cast<double>(size) / byteRate;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
        if (size & 1 && std::memcmp(ch, "fmt ", 4) == 0) in.seekg(1, std::ios::cur);
    }
    return -1;
}

std::atomic<bool> gAudible{false};

// Every player's SDL calls (loading, opening, closing a device), one after
// another off the caller's thread: a close waits for SDL to play out what it
// has buffered, an open may wait for the sound server, and neither holds the
// run loop. Never ended: the players live to the end of the process.
OperationQueue& deviceQueue() {
    static auto* queue = new OperationQueue("audio player devices");
    return *queue;
}

std::mutex gHookMu;
std::function<void()> gCloseHook;

}  // namespace

// The sound device's side: the file's samples, fed in a loop by SDL's audio
// thread. The SDL device (and SDL's audio) is open only while it plays.
// Loaded, opened and closed on the device queue only; `mu` guards what the
// feed shares with the player.
struct AudioPlayer::Device {
    explicit Device(std::string path) : path(std::move(path)) {}
    const std::string path;
    SDL_AudioSpec format{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    bool loaded = false;
    SDL_AudioDeviceID id = 0;  // open while it plays
    unsigned generation = 0;   // one more at each start
    std::mutex mu;
    Uint32 position = 0;
    int loopsLeft = 0;  // -1: without end
    float volume = 1.0f;

    ~Device() {
        close();
        if (samples) SDL_FreeWAV(samples);
    }
    // The samples, read once; false when the file is not 16-bit PCM.
    bool load() {
        if (!loaded) {
            loaded = true;
            if (SDL_LoadWAV(path.c_str(), &format, &samples, &length) && format.format != AUDIO_S16SYS) {
                SDL_FreeWAV(samples);
                samples = nullptr;
            }
        }
        return samples != nullptr;
    }
    // False when it will not open, with SDL's reason in `why`.
    bool open(std::string& why) {
        if (id) return true;
        if (!SdlAudioDevice::hold()) {
            why = SDL_GetError();
            return false;
        }
        SDL_AudioSpec want = format;
        want.samples = SdlAudioDevice::kBufferSamples;  // a small buffer: little to play out at a close
        want.callback = &Device::feed;
        want.userdata = this;
        id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!id) {
            why = SDL_GetError();
            SdlAudioDevice::release();
        }
        return id != 0;
    }
    // Plays from where it stopped, `loops` more times (-1: without end);
    // a sound with an end lets the device go `runsOutAfter` seconds on.
    static void start(const std::shared_ptr<Device>& d, int loops, float volume, double runsOutAfter) {
        if (!d->load()) return;
        {
            std::lock_guard lock(d->mu);
            d->loopsLeft = loops;
            d->volume = volume;
            if (d->position >= d->length) d->position = 0;
        }
        std::string why;
        if (!d->open(why)) {
            // No sound device (SDL's audio will not start, or its output
            // will not open): said once, and the sounds stay silent.
            if (gAudible.exchange(false)) std::fprintf(stderr, "audio: no sound device: %s\n", why.c_str());
            return;
        }
        ++d->generation;
        SDL_PauseAudioDevice(d->id, 0);
        if (loops >= 0) closeWhenDone(d, d->generation, runsOutAfter);
    }
    void close() {
        if (!id) return;
        SDL_PauseAudioDevice(id, 1);  // silent at once; the position stays for the next start
        std::function<void()> hook;
        {
            std::lock_guard lock(gHookMu);
            hook = gCloseHook;
        }
        if (hook) hook();
        SDL_CloseAudioDevice(id);  // waits while SDL plays out its buffers
        id = 0;
        SdlAudioDevice::release();
    }
    // Whether the feed has played the last loop to its end.
    bool ranOut() {
        std::lock_guard lock(mu);
        return position >= length && loopsLeft == 0;
    }
    // Closes the device once the sound has run out (on the run loop's
    // clock, which the sound's length is counted on); asks again a little
    // later until then.
    static void closeWhenDone(const std::weak_ptr<Device>& weak, unsigned generation, double after) {
        RunLoop::main().after(after, [weak, generation] {
            deviceQueue().addOperation([weak, generation] {
                auto d = weak.lock();
                if (!d || d->generation != generation || !d->id) return;  // gone, started again, or stopped
                if (d->ranOut())
                    d->close();
                else
                    closeWhenDone(weak, generation, 0.25);
            });
        });
    }
    static void feed(void* self, Uint8* out, int len) {
        auto* d = static_cast<Device*>(self);
        std::lock_guard lock(d->mu);
        SDL_memset(out, 0, static_cast<size_t>(len));
        int done = 0;
        while (done < len && d->length > 0) {
            if (d->position >= d->length) {
                if (d->loopsLeft == 0) break;
                if (d->loopsLeft > 0) --d->loopsLeft;
                d->position = 0;
            }
            Uint32 n = std::min<Uint32>(static_cast<Uint32>(len - done), d->length - d->position);
            SDL_MixAudioFormat(out + done, d->samples + d->position, AUDIO_S16SYS, n,
                               static_cast<int>(d->volume * SDL_MIX_MAXVOLUME));
            d->position += n;
            done += static_cast<int>(n);
        }
    }
};

void AudioPlayer::setAudible(bool audible) { gAudible = audible; }
bool AudioPlayer::isAudible() { return gAudible.load(); }

void AudioPlayer::setDeviceCloseHook(std::function<void()> hook) {
    std::lock_guard lock(gHookMu);
    gCloseHook = std::move(hook);
}

void AudioPlayer::settleDevices() { deviceQueue().waitUntilAllOperationsAreFinished(); }

AudioPlayer::~AudioPlayer() {
    // The device goes on the queue, after what was asked of it.
    if (device_) deviceQueue().addOperation([d = std::move(device_)] { d->close(); });
}

void AudioPlayer::startDevice() {
    if (!gAudible.load()) return;
    if (!device_) device_ = std::make_shared<Device>(path_);
    double runsOutAfter = duration_ * (loops_ + 1) - offset_ + 0.1;
    deviceQueue().addOperation([d = device_, loops = loops_, volume = static_cast<float>(volume_), runsOutAfter] {
        Device::start(d, loops, volume, runsOutAfter);
    });
}

void AudioPlayer::pauseDevice() {
    if (device_) deviceQueue().addOperation([d = device_] { d->close(); });
}

std::shared_ptr<AudioPlayer> AudioPlayer::create(const std::string& path) {
    double d = wavDuration(path);
    if (d <= 0) return nullptr;
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(path, d));
}

AudioPlayer::AudioPlayer(std::string path, double duration) : path_(std::move(path)), duration_(duration) {
    auto slash = path_.find_last_of('/');
    name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

bool AudioPlayer::prepareToPlay() {
    prepared_ = true;
    return true;
}

double AudioPlayer::elapsed() const { return RunLoop::main().now() - startedAt_; }

bool AudioPlayer::isPlaying() const {
    if (!playing_) return false;
    if (loops_ < 0) return true;
    return offset_ + elapsed() < duration_ * (loops_ + 1);
}

double AudioPlayer::currentTime() const {
    double pos = playing_ ? offset_ + elapsed() : offset_;
    if (!isPlaying() && playing_) return 0;
    return std::fmod(pos, duration_);
}

bool AudioPlayer::play() {
    if (isPlaying()) return true;
    prepared_ = true;
    if (playing_) offset_ = 0;  // ran out: starts over
    playing_ = true;
    startedAt_ = RunLoop::main().now();
    SoundEvents::record({SoundEvent::Kind::PlayerStarted, name_, 0, startedAt_});
    startDevice();
    return true;
}

void AudioPlayer::stop() {
    if (!playing_) return;
    bool was = isPlaying();
    offset_ = was ? std::fmod(offset_ + elapsed(), duration_) : 0;
    playing_ = false;
    pauseDevice();
    SoundEvents::record({SoundEvent::Kind::PlayerStopped, name_, 0, RunLoop::main().now()});
}

}  // namespace os
