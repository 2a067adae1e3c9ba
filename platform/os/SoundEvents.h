#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace os {

// What the device's speaker and vibration motor were asked to do, in order.
// Sounds are recorded as events (tests read them); there is no sound device.
struct SoundEvent {
    enum class Kind { PlayerStarted, PlayerStopped, SystemSound };
    Kind kind;
    std::string name;  // the player's file name (players)
    unsigned soundID;  // the system sound (SystemSound)
    double at;         // run loop time
};

class SoundEvents {
public:
    static void record(SoundEvent event);
    static std::vector<SoundEvent> all();
    // How many events of a kind (and name or sound id, when given).
    static int count(SoundEvent::Kind kind, const std::string& name = {});
    static int countSystemSound(unsigned soundID);
    static void clear();

private:
    static std::mutex& mutex();
    static std::vector<SoundEvent>& events();
};

}  // namespace os
