/*
 * Keeps the audio session's category, route and active flag in one process-wide record, without
 * acting on them. Each call locks the record's mutex, and setting or reading a property or
 * activating the session fails until AudioSessionInitialize has succeeded once.
 */
#include "os/AudioSession.h"

#include <cstring>
#include <mutex>

namespace os {

namespace {
struct Session {
    std::mutex mu;
    bool initialized = false;
    bool active = false;
    UInt32 category = kAudioSessionCategory_AmbientSound;
    UInt32 route = kAudioSessionOverrideAudioRoute_None;
};
Session& session() {
    // Built on first use, which the language makes thread-safe, so calls from other static
    // initialisers work too.
    static Session s;
    return s;
}
}  // namespace

// The listener and its data are not kept, so no interruption is ever reported to it.
OSStatus AudioSessionInitialize(void*, void*, AudioSessionInterruptionListener, void*) {
    auto& s = session();
    std::lock_guard lock(s.mu);
    if (s.initialized) return kAudioSessionAlreadyInitialized;
    s.initialized = true;
    return noErr;
}

OSStatus AudioSessionSetProperty(AudioSessionPropertyID inID, UInt32 inDataSize, const void* inData) {
    auto& s = session();
    std::lock_guard lock(s.mu);
    if (!s.initialized) return kAudioSessionNotInitialized;
    if (inID != kAudioSessionProperty_AudioCategory && inID != kAudioSessionProperty_OverrideAudioRoute) {
        return kAudioSessionUnsupportedPropertyError;
    }
    // The size must match exactly here, but the value itself is not checked: an unknown category
    // is stored and read back as it is.
    if (!inData || inDataSize != sizeof(UInt32)) return kAudioSessionBadPropertySizeError;
    UInt32 v;
    std::memcpy(&v, inData, sizeof v);
    (inID == kAudioSessionProperty_AudioCategory ? s.category : s.route) = v;
    return noErr;
}

OSStatus AudioSessionGetProperty(AudioSessionPropertyID inID, UInt32* ioDataSize, void* outData) {
    auto& s = session();
    std::lock_guard lock(s.mu);
    if (!s.initialized) return kAudioSessionNotInitialized;
    if (inID != kAudioSessionProperty_AudioCategory && inID != kAudioSessionProperty_OverrideAudioRoute) {
        return kAudioSessionUnsupportedPropertyError;
    }
    // Unlike the setter, this accepts a larger buffer and reports the 4 bytes written.
    if (!ioDataSize || !outData || *ioDataSize < sizeof(UInt32)) return kAudioSessionBadPropertySizeError;
    UInt32 v = inID == kAudioSessionProperty_AudioCategory ? s.category : s.route;
    std::memcpy(outData, &v, sizeof v);
    *ioDataSize = sizeof v;
    return noErr;
}

OSStatus AudioSessionSetActive(bool active) {
    auto& s = session();
    std::lock_guard lock(s.mu);
    if (!s.initialized) return kAudioSessionNotInitialized;
    s.active = active;
    return noErr;
}

bool AudioSessionIsActive() {
    auto& s = session();
    std::lock_guard lock(s.mu);
    // Before initialisation this is simply false, not an error.
    return s.active;
}

}  // namespace os
