#pragma once

namespace os {

// Short system sounds by number; 4095 makes the phone vibrate. Recorded in SoundEvents.
class SystemSound {
public:
    static constexpr unsigned kVibrate = 4095;
    static void play(unsigned soundID);
};

}  // namespace os
