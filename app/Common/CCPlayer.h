#pragma once
#include <memory>

namespace os {
class AudioPlayer;
}

// The alarm sounds of push messages: a looping fire sound (type 2), a looping
// fault sound (type 1), a short system sound for any other type, and the
// vibration. One shared player for the process.
class CCPlayer {
public:
    static constexpr int kFire = 2;
    static constexpr int kFault = 1;
    static constexpr unsigned kMessageSound = 1012;

    static CCPlayer& sharedInstance();

    void play(int type);
    // Stops both looping sounds (they continue where they stopped when started again).
    void stop();
    void vibrate();

    // Nothing when its sound file is missing or unreadable.
    const std::shared_ptr<os::AudioPlayer>& firePlayer() const { return _firePlayer; }
    const std::shared_ptr<os::AudioPlayer>& faultPlayer() const { return _faultPlayer; }

    CCPlayer(const CCPlayer&) = delete;
    CCPlayer& operator=(const CCPlayer&) = delete;

private:
    CCPlayer();
    std::shared_ptr<os::AudioPlayer> _firePlayer;
    std::shared_ptr<os::AudioPlayer> _faultPlayer;
};
