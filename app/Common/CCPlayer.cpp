/*
 * Sounds alarms through two looping players, loaded when sharedInstance is first called, and hands
 * other types to a system sound. A player that could not be loaded stays null, so play and stop
 * test the pointer before each use.
 */
#include "Common/CCPlayer.h"

#include <cstdio>

#include "os/AudioPlayer.h"
#include "os/Bundle.h"
#include "os/SystemSound.h"

namespace {

std::shared_ptr<os::AudioPlayer> loadLooping(const char* name) {
    auto path = os::Bundle::main().pathForResource(name, "wav");
    std::shared_ptr<os::AudioPlayer> player = path ? os::AudioPlayer::create(*path) : nullptr;
    if (!player) {
        std::printf("alarm sound %s.wav missing or unreadable\n", name);
        return nullptr;
    }
    player->setVolume(1.0);
    // A negative count repeats the sound until stop is called.
    player->setNumberOfLoops(-1);
    player->prepareToPlay();
    return player;
}

}  // namespace

CCPlayer& CCPlayer::sharedInstance() {
    static CCPlayer player;  // made once, under the static's own lock
    return player;
}

CCPlayer::CCPlayer() : _firePlayer(loadLooping("sounds/fire_alarm")), _faultPlayer(loadLooping("sounds/fault_alarm")) {}

void CCPlayer::play(int type) {
    if (type == kFire) {
        // A repeated message leaves a running loop alone. Neither branch stops the other's player,
        // so fire and fault can sound together.
        if (_firePlayer && !_firePlayer->isPlaying()) _firePlayer->play();
    } else if (type == kFault) {
        if (_faultPlayer && !_faultPlayer->isPlaying()) _faultPlayer->play();
    } else {
        os::SystemSound::play(kMessageSound);
    }
}

void CCPlayer::stop() {
    if (_faultPlayer && _faultPlayer->isPlaying()) _faultPlayer->stop();
    if (_firePlayer && _firePlayer->isPlaying()) _firePlayer->stop();
}

void CCPlayer::vibrate() { os::SystemSound::play(os::SystemSound::kVibrate); }
