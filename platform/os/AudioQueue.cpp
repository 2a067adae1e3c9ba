/*
 * Moves a client's buffers in a circle: enqueue, the device's play() or record(), then a callback
 * that may enqueue them again. QueueCore keeps the shared state behind one mutex; the device's
 * calls move bytes and list completed buffers in finished_, and the queue's worker thread takes
 * them from there to the callback. start() connects the core to a device, stop() disconnects it
 * and drops what is queued, and dispose() ends the worker. The C functions check the handle and
 * forward to the core.
 */
#include "os/AudioQueue.h"

#include "os/AudioDevice.h"
#include "os/AudioStream.h"
#include "os/NullAudioDevice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace os {

namespace {

// A queue's state; the device and the queue's thread share it.
class QueueCore : public AudioStream, public std::enable_shared_from_this<QueueCore> {
public:
    QueueCore(bool input, const AudioStreamBasicDescription& format, AudioQueueOutputCallback output,
              AudioQueueInputCallback inputCb, void* userData)
        : input_(input), format_(format), output_(output), inputCb_(inputCb), userData_(userData) {}

    // Separate from the constructor because shared_from_this() needs a shared_ptr that already
    // owns the object. The thread's own reference keeps the core alive until deliver() returns,
    // which happens only once dispose() has set quit_.
    void startThread() {
        auto self = shared_from_this();
        worker_ = std::thread([self] { self->deliver(); });
        workerId_ = worker_.get_id();
    }

    const AudioStreamBasicDescription& format() const override { return format_; }
    bool isInput() const override { return input_; }

    std::size_t pendingBytes() const override {
        std::lock_guard lock(mu_);
        if (!running_ || enqueued_.empty()) return 0;
        AudioQueueBuffer* b = enqueued_.front();
        return (input_ ? b->mAudioDataBytesCapacity : b->mAudioDataByteSize) - offset_;
    }

    std::size_t play(std::uint8_t* out, std::size_t n) override {
        if (input_) return 0;
        return transfer(n, [&](AudioQueueBuffer* b, std::size_t done, std::size_t take) {
            std::memcpy(out + done, static_cast<std::uint8_t*>(b->mAudioData) + offset_, take);
        });
    }

    std::size_t record(const std::uint8_t* in, std::size_t n) override {
        if (!input_) return 0;
        return transfer(n, [&](AudioQueueBuffer* b, std::size_t done, std::size_t take) {
            std::memcpy(static_cast<std::uint8_t*>(b->mAudioData) + offset_, in + done, take);
        });
    }

    void waitForCallbacks() override {
        std::unique_lock lock(mu_);
        // Called from the callback of a running queue this would wait for itself, because
        // inCallback_ stays true until that callback returns.
        idle_.wait(lock, [&] { return (finished_.empty() && !inCallback_) || !running_ || quit_; });
    }

    OSStatus allocate(UInt32 size, AudioQueueBufferRef* out) {
        if (!out) return kAudioQueueErr_InvalidParameter;
        // Each Box is a separate heap object, so the address handed out stays good while boxes_
        // grows.
        auto box = std::make_unique<Box>(size);
        std::lock_guard lock(mu_);
        *out = &box->buffer;
        boxes_.push_back(std::move(box));
        return noErr;
    }

    OSStatus enqueue(AudioQueueBufferRef b) {
        std::lock_guard lock(mu_);
        if (!owns(b) || std::find(enqueued_.begin(), enqueued_.end(), b) != enqueued_.end()) {
            return kAudioQueueErr_InvalidBuffer;
        }
        if (input_) b->mAudioDataByteSize = 0;
        else if (b->mAudioDataByteSize > b->mAudioDataBytesCapacity) return kAudioQueueErr_InvalidBuffer;
        enqueued_.push_back(b);
        return noErr;
    }

    OSStatus free(AudioQueueBufferRef b) {
        std::lock_guard lock(mu_);
        if (!owns(b)) return kAudioQueueErr_InvalidBuffer;
        // offset_ belongs to the head buffer. Kept for the next one, it would skip that buffer's
        // first bytes, and with a shorter buffer size - offset_ would wrap round to a huge
        // unsigned number.
        if (!enqueued_.empty() && enqueued_.front() == b) offset_ = 0;
        enqueued_.erase(std::remove(enqueued_.begin(), enqueued_.end(), b), enqueued_.end());
        // Completed but undelivered entries go too, since deliver() would otherwise hand out a
        // pointer to memory released just below.
        finished_.erase(std::remove_if(finished_.begin(), finished_.end(), [&](const Done& d) { return d.buffer == b; }),
                        finished_.end());
        boxes_.erase(std::remove_if(boxes_.begin(), boxes_.end(), [&](const auto& box) { return &box->buffer == b; }),
                     boxes_.end());
        return noErr;
    }

    OSStatus start() {
        std::shared_ptr<AudioDevice> device;
        {
            std::lock_guard lock(mu_);
            if (running_) return noErr;
            if (quit_) return kAudioQueueErr_CannotStart;
            device = AudioDevice::current();
            if (!device) return kAudioQueueErr_CannotStart;
            device_ = device;
            // Set before the device starts, because transfer() moves nothing while running_ is
            // false. The start itself happens without mu_, which the device's calls lock.
            running_ = true;
        }
        if (device->start(shared_from_this())) return noErr;
        // The chosen device cannot carry the queue (a sound card whose output
        // will not open): the queue runs on the null device, so its buffers
        // still come back in their time, and says that nothing is heard.
        auto none = NullAudioDevice::shared();
        bool fallBack = device != none;
        if (fallBack) {
            std::fprintf(stderr, "audio: the sound device cannot carry this %s; going on without sound\n",
                         input_ ? "input" : "output");
            std::lock_guard lock(mu_);
            device_ = none;
            noSoundDevice_ = true;
        }
        if (fallBack && none->start(shared_from_this())) return noErr;
        std::lock_guard lock(mu_);
        running_ = false;
        device_.reset();
        return kAudioQueueErr_CannotStart;
    }

    bool noSoundDevice() const {
        std::lock_guard lock(mu_);
        return noSoundDevice_;
    }

    void stop(bool immediate) {
        std::shared_ptr<AudioDevice> device;
        {
            std::lock_guard lock(mu_);
            running_ = false;  // the device's calls do nothing from here on
            device = std::move(device_);
        }
        // Called without mu_, since calls from the device need that mutex to finish.
        if (device) device->stop(this);
        // On the worker thread this runs inside a callback, where inCallback_ cannot change until
        // we return, so waiting below would be waiting for ourselves.
        bool own = std::this_thread::get_id() == workerId_;
        std::unique_lock lock(mu_);
        if (!immediate && !own) {
            // With running_ false deliver() would leave finished_ alone; draining_ lets it hand
            // out what is there. Nothing is added meanwhile, as transfer() returns early.
            draining_ = true;
            wake_.notify_all();
            idle_.wait(lock, [&] { return (finished_.empty() && !inCallback_) || quit_; });
            draining_ = false;
        }
        // After an immediate stop, or one made from the callback, entries can remain here; they
        // would otherwise be delivered after the next start().
        finished_.clear();
        // A callback in progress returns before Stop does; none follows.
        if (!own) idle_.wait(lock, [&] { return !inCallback_; });
        enqueued_.clear();
        offset_ = 0;
        // An immediate stop may end no callback, so waitForCallbacks() needs this call to notice
        // that running_ is false.
        idle_.notify_all();
    }

    void dispose(bool immediate) {
        stop(immediate);
        {
            std::lock_guard lock(mu_);
            // Only set after stop(), because deliver() returns on quit_ without looking at
            // finished_. It changes under mu_ so that the worker cannot miss it between testing
            // its condition and going to sleep.
            quit_ = true;
        }
        wake_.notify_all();
        idle_.notify_all();
        // A thread cannot join itself. Detached, it still holds its reference to the core, finds
        // quit_ set after the callback and returns.
        if (std::this_thread::get_id() == workerId_) worker_.detach();  // ends after this callback
        else if (worker_.joinable()) worker_.join();
    }

private:
    struct Box {
        // data must stay declared before buffer, whose initialiser reads data.get(). A size of 0
        // still gets one byte of storage, while the capacity reads 0.
        explicit Box(UInt32 size) : data(new std::uint8_t[size ? size : 1]()), buffer{size, data.get(), 0, nullptr} {}
        std::unique_ptr<std::uint8_t[]> data;
        AudioQueueBuffer buffer;
    };
    struct Done {
        AudioQueueBuffer* buffer;
        AudioTimeStamp time;
        UInt32 bytes;
    };

    bool owns(AudioQueueBufferRef b) const {
        return b && std::any_of(boxes_.begin(), boxes_.end(), [&](const auto& box) { return &box->buffer == b; });
    }

    // Moves bytes between the device and the head buffers; full buffers are
    // handed to the queue's thread.
    template <typename Copy>
    std::size_t transfer(std::size_t n, Copy copy) {
        // Example for output: with n = 1000 and two 600-byte buffers, the first pass copies 600
        // bytes and completes a buffer, the second copies 400 and stops with offset_ = 400, where
        // the next call goes on.
        std::size_t done = 0;
        bool finished = false;
        {
            std::lock_guard lock(mu_);
            if (!running_) return 0;
            while (!enqueued_.empty()) {
                AudioQueueBuffer* b = enqueued_.front();
                std::size_t size = input_ ? b->mAudioDataBytesCapacity : b->mAudioDataByteSize;
                std::size_t take = std::min(n - done, size - offset_);
                if (take) copy(b, done, take);
                done += take;
                offset_ += take;
                // A zero-length output buffer passes this test with take = 0, so it is completed
                // at once.
                if (offset_ < size) break;
                enqueued_.pop_front();
                offset_ = 0;
                if (input_) b->mAudioDataByteSize = static_cast<UInt32>(size);
                AudioTimeStamp t;
                // Stamped before frames_ advances, so it names the buffer's first frame: with 4
                // bytes per frame and 4096-byte buffers the stamps run 0, 1024, 2048.
                t.mSampleTime = frames_;
                t.mHostTime = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                              std::chrono::steady_clock::now().time_since_epoch())
                                                              .count());
                t.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
                frames_ += double(size) / format_.mBytesPerFrame;
                finished_.push_back({b, t, static_cast<UInt32>(size)});
                finished = true;
                if (done == n) break;
            }
        }
        if (finished) wake_.notify_all();
        return done;
    }

    // The queue's thread: hands finished buffers to the callback, one at a time.
    void deliver() {
        std::unique_lock lock(mu_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || (!finished_.empty() && (running_ || draining_)); });
            if (quit_) return;
            Done d = finished_.front();
            finished_.pop_front();
            // Set before mu_ is released, so a stop() that gets in now waits for this callback.
            // The lock must be open meanwhile, because enqueue(), free() and stop() called from
            // the callback take the same non-recursive mutex.
            inCallback_ = true;
            lock.unlock();
            if (input_) {
                // With 4 bytes per packet, 4096 bytes are reported as 1024 packets. The time stamp
                // is a local, so its pointer holds only during the callback.
                inputCb_(userData_, handle_, d.buffer, &d.time, d.bytes / format_.mBytesPerPacket, nullptr);
            } else {
                output_(userData_, handle_, d.buffer);
            }
            lock.lock();
            inCallback_ = false;
            idle_.notify_all();
        }
    }

public:
    AudioQueueRef handle_ = nullptr;

private:
    const bool input_;
    const AudioStreamBasicDescription format_;
    const AudioQueueOutputCallback output_;
    const AudioQueueInputCallback inputCb_;
    void* const userData_;

    mutable std::mutex mu_;
    std::condition_variable wake_;  // the queue's thread
    std::condition_variable idle_;  // those waiting for callbacks to end
    // Owns the buffers; enqueued_ and finished_ only point into it, which is why free() clears
    // both before erasing here.
    std::vector<std::unique_ptr<Box>> boxes_;
    std::deque<AudioQueueBuffer*> enqueued_;
    std::size_t offset_ = 0;  // bytes of the head buffer played or filled
    std::deque<Done> finished_;
    // Runs on over stop() and start(), so sample times do not begin again at 0 after a restart.
    double frames_ = 0;
    bool running_ = false;
    bool draining_ = false;
    bool inCallback_ = false;
    bool quit_ = false;
    bool noSoundDevice_ = false;
    std::shared_ptr<AudioDevice> device_;
    std::thread worker_;
    std::thread::id workerId_;
};

}  // namespace

struct OpaqueAudioQueue {
    std::shared_ptr<QueueCore> core;
};

namespace {

// Linear PCM, 8-bit unsigned or 16-bit signed little-endian; fills in the
// derived sizes. False for anything else.
bool normalise(const AudioStreamBasicDescription* in, AudioStreamBasicDescription& out) {
    if (!in) return false;
    out = *in;
    if (out.mFormatID != kAudioFormatLinearPCM) return false;
    if (out.mFormatFlags & (kLinearPCMFormatFlagIsFloat | kLinearPCMFormatFlagIsBigEndian)) return false;
    if (out.mBitsPerChannel != 8 && out.mBitsPerChannel != 16) return false;
    if (out.mChannelsPerFrame < 1 || out.mChannelsPerFrame > 8) return false;
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(out.mSampleRate >= 1000 && out.mSampleRate <= 384000)) return false;
    if (out.mFramesPerPacket == 0) out.mFramesPerPacket = 1;
    // For example, 16 bits and 2 channels give 16 / 8 * 2 = 4 bytes. Sizes the caller filled in
    // must equal this, so samples padded to wider containers are refused.
    UInt32 frame = out.mBitsPerChannel / 8 * out.mChannelsPerFrame;
    if (out.mBytesPerFrame == 0) out.mBytesPerFrame = frame;
    if (out.mBytesPerPacket == 0) out.mBytesPerPacket = frame;
    return out.mFramesPerPacket == 1 && out.mBytesPerFrame == frame && out.mBytesPerPacket == frame;
}

OSStatus make(bool input, const AudioStreamBasicDescription* format, AudioQueueOutputCallback output,
              AudioQueueInputCallback inputCb, void* userData, AudioQueueRef* outAQ) {
    if (!outAQ || (input ? !inputCb : !output)) return kAudioQueueErr_InvalidParameter;
    *outAQ = nullptr;
    AudioStreamBasicDescription f;
    if (!normalise(format, f)) return kAudioFormatUnsupportedDataFormatError;
    auto core = std::make_shared<QueueCore>(input, f, output, inputCb, userData);
    auto* q = new OpaqueAudioQueue{core};
    // deliver() reads handle_ without further setup, so it is stored before the thread exists.
    core->handle_ = q;
    core->startThread();
    *outAQ = q;
    return noErr;
}

}  // namespace

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat, AudioQueueOutputCallback inCallbackProc,
                             void* inUserData, void*, void*, UInt32, AudioQueueRef* outAQ) {
    return make(false, inFormat, inCallbackProc, nullptr, inUserData, outAQ);
}

OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat, AudioQueueInputCallback inCallbackProc,
                            void* inUserData, void*, void*, UInt32, AudioQueueRef* outAQ) {
    return make(true, inFormat, nullptr, inCallbackProc, inUserData, outAQ);
}

OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, UInt32 inBufferByteSize, AudioQueueBufferRef* outBuffer) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    return inAQ->core->allocate(inBufferByteSize, outBuffer);
}

OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer, UInt32,
                                 const AudioStreamPacketDescription*) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    return inAQ->core->enqueue(inBuffer);
}

OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp*) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    return inAQ->core->start();
}

OSStatus AudioQueueStop(AudioQueueRef inAQ, bool inImmediate) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    inAQ->core->stop(inImmediate);
    return noErr;
}

OSStatus AudioQueueFreeBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    return inAQ->core->free(inBuffer);
}

OSStatus AudioQueueDispose(AudioQueueRef inAQ, bool inImmediate) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    // If the caller is the queue's own callback, it must not use inAQ once this function has
    // returned.
    inAQ->core->dispose(inImmediate);
    delete inAQ;
    return noErr;
}

OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData, UInt32* ioDataSize) {
    if (!inAQ || !ioDataSize) return kAudioQueueErr_InvalidParameter;
    if (inID != kAudioQueueProperty_MaximumOutputPacketSize && inID != kAudioQueueProperty_NoSoundDevice)
        return kAudioQueueErr_InvalidProperty;
    // *ioDataSize is the room on entry and the bytes written on return, so a larger buffer is
    // accepted.
    if (!outData || *ioDataSize < sizeof(UInt32)) return kAudioQueueErr_InvalidPropertySize;
    UInt32 value = inID == kAudioQueueProperty_NoSoundDevice ? UInt32(inAQ->core->noSoundDevice())
                                                             : inAQ->core->format().mBytesPerPacket;
    std::memcpy(outData, &value, sizeof value);
    *ioDataSize = sizeof value;
    return noErr;
}

}  // namespace os
