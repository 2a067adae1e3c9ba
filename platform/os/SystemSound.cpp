/*
 * Turns a system sound request into an event stamped with run loop time.
 */
#include "os/SystemSound.h"

#include "os/RunLoop.h"
#include "os/SoundEvents.h"

namespace os {

void SystemSound::play(unsigned soundID) {
    SoundEvents::record({SoundEvent::Kind::SystemSound, {}, soundID, RunLoop::main().now()});
}

}  // namespace os
