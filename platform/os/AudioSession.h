#pragma once
// The audio session: the phone's process-wide settings for how its sound is
// used and routed. Linux has nothing to route; the settings are kept (and
// readable) so screens call the phone's sequence unchanged:
//   AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr);
//   UInt32 category = kAudioSessionCategory_PlayAndRecord;
//   AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof category, &category);
//   UInt32 route = kAudioSessionOverrideAudioRoute_Speaker;
//   AudioSessionSetProperty(kAudioSessionProperty_OverrideAudioRoute, sizeof route, &route);
//   AudioSessionSetActive(true);
#include "os/AudioQueue.h"

namespace os {

using AudioSessionPropertyID = UInt32;
using AudioSessionInterruptionListener = void (*)(void* inClientData, UInt32 inInterruptionState);

inline constexpr OSStatus kAudioSessionNotInitialized = 0x21696e69;       // '!ini'
inline constexpr OSStatus kAudioSessionAlreadyInitialized = 0x696e6974;   // 'init'
inline constexpr OSStatus kAudioSessionBadPropertySizeError = 0x2173697a; // '!siz'
inline constexpr OSStatus kAudioSessionUnsupportedPropertyError = 0x7074793f;  // 'pty?'

inline constexpr AudioSessionPropertyID kAudioSessionProperty_AudioCategory = 0x61636174;       // 'acat'
inline constexpr AudioSessionPropertyID kAudioSessionProperty_OverrideAudioRoute = 0x6f767264;  // 'ovrd'
inline constexpr UInt32 kAudioSessionCategory_AmbientSound = 0x616d6269;   // 'ambi'
inline constexpr UInt32 kAudioSessionCategory_MediaPlayback = 0x6d656469;  // 'medi'
inline constexpr UInt32 kAudioSessionCategory_RecordAudio = 0x72656361;    // 'reca'
inline constexpr UInt32 kAudioSessionCategory_PlayAndRecord = 0x706c6172;  // 'plar'
inline constexpr UInt32 kAudioSessionOverrideAudioRoute_None = 0;
inline constexpr UInt32 kAudioSessionOverrideAudioRoute_Speaker = 0x73706b72;  // 'spkr'

// The run loop arguments are kept for their shape; pass nullptr. A second
// call answers kAudioSessionAlreadyInitialized and changes nothing.
OSStatus AudioSessionInitialize(void* inRunLoop, void* inRunLoopMode, AudioSessionInterruptionListener inListener,
                                void* inClientData);
// Category and route override, each a UInt32.
OSStatus AudioSessionSetProperty(AudioSessionPropertyID inID, UInt32 inDataSize, const void* inData);
OSStatus AudioSessionGetProperty(AudioSessionPropertyID inID, UInt32* ioDataSize, void* outData);
OSStatus AudioSessionSetActive(bool active);
// Whether the session is active (for tests and tools).
bool AudioSessionIsActive();

}  // namespace os
