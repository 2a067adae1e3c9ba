#pragma once
// Audio queues: the phone's C interface for playing and capturing linear PCM
// in buffers, over the current AudioDevice (null by default, manual in tests,
// the sound card when AudioPlayer::setAudible is on).
//
// Output: allocate buffers, fill and enqueue them, start; each time the
// device has played a buffer, the callback gets it back to refill and
// enqueue again. Input: allocate and enqueue buffers, start; each time the
// device has filled one, the callback gets it (its mAudioDataByteSize
// bytes). Every queue runs its callbacks on a thread of its own.
//
// AudioQueueStop(q, true) returns only after a callback in progress has
// returned, and no callback follows (called from the queue's own callback it
// cannot wait for itself; it returns at once and none follows). Stopping
// takes the enqueued buffers back: enqueue them again before restarting.
#include <cstdint>

namespace os {

using OSStatus = std::int32_t;
using UInt32 = std::uint32_t;
using Float64 = double;
using AudioQueuePropertyID = UInt32;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudioQueueErr_InvalidBuffer = -66687;
inline constexpr OSStatus kAudioQueueErr_InvalidProperty = -66684;
inline constexpr OSStatus kAudioQueueErr_InvalidPropertySize = -66683;
inline constexpr OSStatus kAudioQueueErr_InvalidParameter = -66682;
inline constexpr OSStatus kAudioQueueErr_CannotStart = -66681;
inline constexpr OSStatus kAudioQueueErr_InvalidQueueType = -66677;
inline constexpr OSStatus kAudioFormatUnsupportedDataFormatError = 0x666d743f;  // 'fmt?'

inline constexpr UInt32 kAudioFormatLinearPCM = 0x6c70636d;  // 'lpcm'
inline constexpr UInt32 kLinearPCMFormatFlagIsFloat = 1u << 0;
inline constexpr UInt32 kLinearPCMFormatFlagIsBigEndian = 1u << 1;
inline constexpr UInt32 kLinearPCMFormatFlagIsSignedInteger = 1u << 2;
inline constexpr UInt32 kLinearPCMFormatFlagIsPacked = 1u << 3;

inline constexpr AudioQueuePropertyID kAudioQueueProperty_MaximumOutputPacketSize = 0x786f7073;  // 'xops'
// A UInt32, 1 once a start found that the chosen sound device cannot carry
// the queue: the queue then runs on the null device (buffers come back in
// their time, nothing is heard or captured).
inline constexpr AudioQueuePropertyID kAudioQueueProperty_NoSoundDevice = 0x6e6f7364;  // 'nosd'

// Linear PCM only: 8-bit unsigned or 16-bit signed little-endian integers,
// interleaved channels. A zero bytes-per-frame or bytes-per-packet is taken
// from the bits and channels.
struct AudioStreamBasicDescription {
    Float64 mSampleRate = 0;
    UInt32 mFormatID = 0;
    UInt32 mFormatFlags = 0;
    UInt32 mBytesPerPacket = 0;
    UInt32 mFramesPerPacket = 0;
    UInt32 mBytesPerFrame = 0;
    UInt32 mChannelsPerFrame = 0;
    UInt32 mBitsPerChannel = 0;
    UInt32 mReserved = 0;
};

struct AudioStreamPacketDescription {
    std::int64_t mStartOffset = 0;
    UInt32 mVariableFramesInPacket = 0;
    UInt32 mDataByteSize = 0;
};

inline constexpr UInt32 kAudioTimeStampSampleTimeValid = 1u << 0;
inline constexpr UInt32 kAudioTimeStampHostTimeValid = 1u << 1;

// mSampleTime: frames the queue had played or captured before this buffer;
// mHostTime: steady-clock nanoseconds when the device finished it.
struct AudioTimeStamp {
    Float64 mSampleTime = 0;
    std::uint64_t mHostTime = 0;
    UInt32 mFlags = 0;
};

struct AudioQueueBuffer {
    const UInt32 mAudioDataBytesCapacity;
    void* const mAudioData;
    UInt32 mAudioDataByteSize;
    void* mUserData;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

struct OpaqueAudioQueue;
using AudioQueueRef = OpaqueAudioQueue*;

using AudioQueueOutputCallback = void (*)(void* inUserData, AudioQueueRef inAQ, AudioQueueBufferRef inBuffer);
using AudioQueueInputCallback = void (*)(void* inUserData, AudioQueueRef inAQ, AudioQueueBufferRef inBuffer,
                                         const AudioTimeStamp* inStartTime, UInt32 inNumberPacketDescriptions,
                                         const AudioStreamPacketDescription* inPacketDescs);

// The run loop arguments of the phone's calls are kept for their shape;
// callbacks always run on the queue's own thread, so pass nullptr.
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat, AudioQueueOutputCallback inCallbackProc,
                             void* inUserData, void* inCallbackRunLoop, void* inCallbackRunLoopMode, UInt32 inFlags,
                             AudioQueueRef* outAQ);
OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat, AudioQueueInputCallback inCallbackProc,
                            void* inUserData, void* inCallbackRunLoop, void* inCallbackRunLoopMode, UInt32 inFlags,
                            AudioQueueRef* outAQ);
OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, UInt32 inBufferByteSize, AudioQueueBufferRef* outBuffer);
// Output: plays the first mAudioDataByteSize bytes. Input: to be filled
// (up to its capacity). Packet descriptions are not used with linear PCM.
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer, UInt32 inNumPacketDescs,
                                 const AudioStreamPacketDescription* inPacketDescs);
OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp* inStartTime);
// Immediate or not, the device stops at once; without `inImmediate` the
// buffers the device had already finished are still handed to the callback
// before it returns.
OSStatus AudioQueueStop(AudioQueueRef inAQ, bool inImmediate);
OSStatus AudioQueueFreeBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer);
// Stops (as AudioQueueStop) and frees the queue and its buffers.
OSStatus AudioQueueDispose(AudioQueueRef inAQ, bool inImmediate);
// kAudioQueueProperty_MaximumOutputPacketSize: a UInt32, the bytes of one
// packet; kAudioQueueProperty_NoSoundDevice: a UInt32 (above).
OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData, UInt32* ioDataSize);

}  // namespace os
