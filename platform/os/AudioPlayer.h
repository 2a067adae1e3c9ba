#pragma once
#include <functional>
#include <memory>
#include <string>

namespace os {

// Plays one sound file (WAV, PCM): volume, loops, play, stop. Playing is
// recorded in SoundEvents; the position follows the run loop's clock, and
// stop() keeps it (the next play() continues from there). When made audible
// (the window host does) and a sound device exists, it is also heard: the
// sound device is opened and closed on a thread of its own, so that neither
// play() nor stop() waits for it (a close waits for the device to play out
// its buffer).
class AudioPlayer {
public:
    ~AudioPlayer();
    // Process-wide; off by default (tests and tours stay silent).
    static void setAudible(bool audible);
    static bool isAudible();
    // Runs on the thread that closes a player's sound device, just before it
    // closes it (a test holds the close there). Null: none.
    static void setDeviceCloseHook(std::function<void()> hook);
    // Waits until the sound devices have done what was asked of them so far
    // (opened, closed). Tests and benchmarks.
    static void settleDevices();

    // Nothing when the file is missing or not a PCM WAV file.
    static std::shared_ptr<AudioPlayer> create(const std::string& path);

    const std::string& path() const { return path_; }
    double duration() const { return duration_; }
    double volume() const { return volume_; }
    void setVolume(double v) { volume_ = v < 0 ? 0 : (v > 1 ? 1 : v); }
    // -1: loop until stopped; 0: play once; n: n more times.
    int numberOfLoops() const { return loops_; }
    void setNumberOfLoops(int n) { loops_ = n; }

    bool prepareToPlay();
    bool isPrepared() const { return prepared_; }
    bool play();
    void stop();
    bool isPlaying() const;
    // Seconds into the sound.
    double currentTime() const;

private:
    AudioPlayer(std::string path, double duration);
    double elapsed() const;
    void startDevice();
    void pauseDevice();

    struct Device;
    std::shared_ptr<Device> device_;

    std::string path_;
    std::string name_;
    double duration_;
    double volume_ = 1.0;
    int loops_ = 0;
    bool prepared_ = false;
    bool playing_ = false;
    double startedAt_ = 0;  // loop time of play()
    double offset_ = 0;     // position at play()
};

}  // namespace os
