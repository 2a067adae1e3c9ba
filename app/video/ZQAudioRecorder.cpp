/*
 * Runs an input audio queue whose three buffers circulate between the system and a delegate. The
 * constructor makes the queue and enqueues the buffers, so that start has somewhere to record.
 * Each filled buffer arrives in inputCallback, is lent to the delegate and is enqueued again for
 * as long as IsRunning_ holds.
 */
#include "video/ZQAudioRecorder.h"

#include <cmath>

#include "video/ZQAudioRecorderDelegate.h"

ZQAudioRecorder::ZQAudioRecorder() {
    mRecordFormat_.mSampleRate = 8000.0;
    mRecordFormat_.mFormatID = os::kAudioFormatLinearPCM;
    mRecordFormat_.mFormatFlags = os::kLinearPCMFormatFlagIsSignedInteger | os::kLinearPCMFormatFlagIsPacked;
    mRecordFormat_.mBytesPerPacket = 2;
    mRecordFormat_.mFramesPerPacket = 1;
    mRecordFormat_.mBytesPerFrame = 2;
    mRecordFormat_.mChannelsPerFrame = 1;
    mRecordFormat_.mBitsPerChannel = 16;
    if (os::AudioQueueNewInput(&mRecordFormat_, &ZQAudioRecorder::inputCallback, this, nullptr, nullptr, 0,
                               &mQueue_) != os::noErr) {
        // A null mQueue_ makes start and audible return false and turns the native calls in stop
        // and the destructor off.
        mQueue_ = nullptr;
        return;
    }
    // 160 frames of 2 bytes, 320 in all. 0.02f is slightly below 0.02, so the product falls just
    // short of 160 and the rounding up in ComputeRecordBufferSize matters.
    const auto size = ComputeRecordBufferSize(mRecordFormat_, 0.02f, mQueue_);
    for (auto& b : mBuffers_) {
        if (os::AudioQueueAllocateBuffer(mQueue_, size, &b) == os::noErr) os::AudioQueueEnqueueBuffer(mQueue_, b, 0, nullptr);
    }
}

ZQAudioRecorder::~ZQAudioRecorder() {
    if (!mQueue_) return;
    // Cleared before the disposal so that a callback still running does not enqueue its buffer
    // again.
    IsRunning_ = false;
    os::AudioQueueDispose(mQueue_, true);  // frees the buffers too
}

bool ZQAudioRecorder::start() {
    // Set before the queue starts, because a callback that found it false would return without
    // giving its buffer back. It stays true even if the start fails.
    IsRunning_ = true;
    return mQueue_ && os::AudioQueueStart(mQueue_, nullptr) == os::noErr;
}

bool ZQAudioRecorder::audible() const {
    os::UInt32 none = 0, size = sizeof none;
    if (!mQueue_) return false;
    os::AudioQueueGetProperty(mQueue_, os::kAudioQueueProperty_NoSoundDevice, &none, &size);
    return none == 0;
}

void ZQAudioRecorder::stop() {
    IsRunning_ = false;
    if (mQueue_) os::AudioQueueStop(mQueue_, true);
}

std::uint32_t ZQAudioRecorder::ComputeRecordBufferSize(const os::AudioStreamBasicDescription& format, float seconds,
                                                       os::AudioQueueRef queue) {
    const auto frames = static_cast<std::uint32_t>(std::ceil(static_cast<double>(seconds) * format.mSampleRate));
    if (format.mBytesPerFrame > 0) return frames * format.mBytesPerFrame;
    std::uint32_t packetSize = format.mBytesPerPacket;
    // A packet size of 0 means that packets vary in length, so the queue is asked for its largest.
    if (packetSize == 0 && queue) {
        os::UInt32 size = sizeof packetSize;
        os::AudioQueueGetProperty(queue, os::kAudioQueueProperty_MaximumOutputPacketSize, &packetSize, &size);
    }
    std::uint32_t packets = format.mFramesPerPacket > 0 ? frames / format.mFramesPerPacket : frames;
    // A span shorter than one packet still needs room for one: 160 frames at 1024 per packet
    // divide to 0.
    if (packets == 0) packets = 1;
    return packets * packetSize;
}

void ZQAudioRecorder::inputCallback(void* user, os::AudioQueueRef queue, os::AudioQueueBufferRef buffer,
                                    const os::AudioTimeStamp* startTime, os::UInt32 /*packets*/,
                                    const os::AudioStreamPacketDescription* /*descs*/) {
    auto* self = static_cast<ZQAudioRecorder*>(user);
    if (!self->IsRunning_) return;
    const os::UInt32 bytes = buffer->mAudioDataByteSize;
    // The delegate must use or copy the bytes before it returns, since the buffer is then enqueued
    // to be overwritten.
    if (bytes > 0 && self->delegate_)
        self->delegate_->ZQAudioQueueInputBufferingCallack(queue, static_cast<const std::uint8_t*>(buffer->mAudioData),
                                                           startTime, bytes);
    // Read again because stop() may have been called during the delegate's work.
    if (self->IsRunning_) os::AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
}
