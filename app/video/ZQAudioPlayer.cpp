/*
 * Keeps an output audio queue fed from a ring of PCM pieces. The constructor prepares the session,
 * the format, the queue and its buffers, and startWithEmptyDataSize sends the buffers off filled
 * with silence. From then on each buffer the queue has played comes back through outputCallback,
 * is refilled by fill and is enqueued again. IsRunning_ gates what goes into the ring and what is
 * heard from it, but does not stop this cycle.
 */
#include "video/ZQAudioPlayer.h"

#include <algorithm>
#include <cstring>

#include "os/AudioSession.h"

ZQAudioPlayer::ZQAudioPlayer(std::uint32_t format, std::int64_t bitsPerChannel, std::int32_t sampleRate,
                             std::uint32_t /*channel*/)
    : mInputDataFormat_(format) {
    os::AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr);
    os::UInt32 category = os::kAudioSessionCategory_PlayAndRecord;
    os::AudioSessionSetProperty(os::kAudioSessionProperty_AudioCategory, sizeof category, &category);
    // The speaker override applies to the play-and-record category, which otherwise plays through
    // the receiver, so the category is set first.
    os::UInt32 route = os::kAudioSessionOverrideAudioRoute_Speaker;
    os::AudioSessionSetProperty(os::kAudioSessionProperty_OverrideAudioRoute, sizeof route, &route);
    os::AudioSessionSetActive(true);

    dataFormat_.mSampleRate = sampleRate;
    dataFormat_.mFormatID = os::kAudioFormatLinearPCM;
    dataFormat_.mFormatFlags = os::kLinearPCMFormatFlagIsSignedInteger | os::kLinearPCMFormatFlagIsPacked;
    dataFormat_.mFramesPerPacket = 1;
    dataFormat_.mChannelsPerFrame = 1;
    dataFormat_.mBitsPerChannel = static_cast<os::UInt32>(bitsPerChannel);
    // With one channel and one frame per packet both sizes are the same: 16 bits give 2 bytes.
    dataFormat_.mBytesPerFrame = dataFormat_.mBytesPerPacket = static_cast<os::UInt32>(bitsPerChannel / 8);
    if (os::AudioQueueNewOutput(&dataFormat_, &ZQAudioPlayer::outputCallback, this, nullptr, nullptr, 0, &queue_) !=
        os::noErr) {
        // A null queue_ marks the failed setup; the other methods that use the queue test for it.
        queue_ = nullptr;
        return;
    }
    for (auto& b : buffers_) os::AudioQueueAllocateBuffer(queue_, kBufferBytes, &b);
}

ZQAudioPlayer::~ZQAudioPlayer() { dispose(); }

void ZQAudioPlayer::dispose() {
    // Makes a second call harmless, as when the destructor follows an explicit dispose.
    if (!queue_) return;
    os::AudioQueueDispose(queue_, true);  // frees its buffers; no callback follows
    queue_ = nullptr;
    for (auto& b : buffers_) b = nullptr;
}

bool ZQAudioPlayer::startWithEmptyDataSize(std::int64_t /*size*/) {
    IsRunning_ = true;
    if (!queue_ || os::AudioQueueStart(queue_, nullptr) != os::noErr) return false;
    // The callback comes only for buffers that were enqueued, so without this first round nothing
    // would ever be refilled. Three pieces of 320 bytes make 60 ms of silence at 8000 Hz, 16 bits.
    for (auto* b : buffers_) {
        if (!b) continue;
        std::memset(b->mAudioData, 0, kPieceBytes);
        b->mAudioDataByteSize = kPieceBytes;
        os::AudioQueueEnqueueBuffer(queue_, b, 0, nullptr);
    }
    return true;
}

bool ZQAudioPlayer::audible() const {
    os::UInt32 none = 0, size = sizeof none;
    if (!queue_) return false;
    os::AudioQueueGetProperty(queue_, os::kAudioQueueProperty_NoSoundDevice, &none, &size);
    return none == 0;
}

void ZQAudioPlayer::enqueueData(const void* bytes, std::int64_t dataBytesSize) {
    // A count of exactly 200 still lets a piece in, so up to 201 can wait, about 4 seconds of 20
    // ms pieces.
    if (!IsRunning_ || audioData_.count() > kMaxQueued) return;
    audioData_.enqueue(bytes, std::min<std::int64_t>(dataBytesSize, kBufferBytes));
}

void ZQAudioPlayer::resetAudioData() {
    std::lock_guard<std::mutex> lock(audioLock_);
    audioData_.reset();
}

void ZQAudioPlayer::outputCallback(void* user, os::AudioQueueRef queue, os::AudioQueueBufferRef buffer) {
    auto* self = static_cast<ZQAudioPlayer*>(user);
    self->fill(buffer);
    os::AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
}

void ZQAudioPlayer::fill(os::AudioQueueBufferRef buffer) {
    auto* out = static_cast<std::uint8_t*>(buffer->mAudioData);
    const std::size_t room = buffer->mAudioDataBytesCapacity;
    std::size_t used = 0;
    {
        std::lock_guard<std::mutex> lock(audioLock_);
        std::int64_t length = 0;
        // A piece is taken even while stopped, and then discarded, so the backlog drains instead
        // of being heard after the next start(). The copy stays under the lock because piece
        // points into the ring, which resetAudioData may empty.
        const std::uint8_t* piece = audioData_.dequeue(&length);
        if (IsRunning_ && piece && length > 0) {
            // A piece longer than the buffer is cut to what it holds.
            used = std::min(static_cast<std::size_t>(length), room);
            std::memcpy(out, piece, used);
        }
    }
    // At least one 320-byte piece is played where the buffer has room: 200 bytes get 120 zeros,
    // 640 go out as they are, and an empty ring gives 320 zeros. The buffer thus never goes back
    // empty and the cycle continues.
    const std::size_t played = std::max(used, std::min<std::size_t>(kPieceBytes, room));
    if (used < played) std::memset(out + used, 0, played - used);
    buffer->mAudioDataByteSize = static_cast<os::UInt32>(played);
}
