/*
 * Stands in for a sound card by giving each started stream a thread that sleeps for a buffer's
 * playing time and then completes the buffer. start() registers a Pacer by stream address and
 * launches its thread; stop() unregisters it, raises its flag and joins. The map has one mutex and
 * each Pacer another for its flag.
 */
#include "os/NullAudioDevice.h"

#include "os/AudioStream.h"

#include <chrono>
#include <condition_variable>
#include <vector>

namespace os {

// One thread per stream, taking each buffer's playing time on the steady clock.
struct NullAudioDevice::Pacer {
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;

    void run(const std::shared_ptr<AudioStream>& stream) {
        using Clock = std::chrono::steady_clock;
        const auto& f = stream->format();
        const double bytesPerSecond = f.mSampleRate * f.mBytesPerFrame;
        std::vector<std::uint8_t> scratch;
        auto due = Clock::now();
        std::unique_lock lock(mu);
        while (!stop) {
            std::size_t n = stream->pendingBytes();
            if (n == 0) {  // nothing enqueued: look again shortly
                cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return stop; });
                // Restart the clock, or the idle time would count as already played and the next
                // buffers would rush through.
                due = Clock::now();
                continue;
            }
            // Added to the previous deadline, not to the present time, so time spent in callbacks
            // does not pile up as drift. At 88200 bytes per second, 8820 bytes take 0.1 s.
            due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(n / bytesPerSecond));
            if (cv.wait_until(lock, due, [&] { return stop; })) break;
            // Unsigned 8-bit samples are silent at their midpoint, 0x80.
            scratch.assign(n, f.mBitsPerChannel == 8 ? 0x80 : 0);
            lock.unlock();
            if (stream->isInput()) stream->record(scratch.data(), n);
            else stream->play(scratch.data(), n);
            lock.lock();
        }
    }
};

std::shared_ptr<NullAudioDevice> NullAudioDevice::shared() {
    static auto device = std::make_shared<NullAudioDevice>();
    return device;
}

NullAudioDevice::~NullAudioDevice() {
    std::lock_guard lock(mu_);
    for (auto& [stream, pacer] : pacers_) {
        {
            std::lock_guard l(pacer->mu);
            pacer->stop = true;
        }
        pacer->cv.notify_all();
        if (pacer->thread.joinable()) pacer->thread.join();
    }
}

bool NullAudioDevice::start(const std::shared_ptr<AudioStream>& stream) {
    auto pacer = std::make_shared<Pacer>();
    {
        std::lock_guard lock(mu_);
        if (pacers_.count(stream.get())) return true;
        pacers_[stream.get()] = pacer;
    }
    pacer->thread = std::thread([pacer, stream] { pacer->run(stream); });
    return true;
}

void NullAudioDevice::stop(AudioStream* stream) {
    std::shared_ptr<Pacer> pacer;
    {
        std::lock_guard lock(mu_);
        auto it = pacers_.find(stream);
        if (it == pacers_.end()) return;
        // Unregistered under the lock but joined outside it, so other streams can start and stop
        // meanwhile.
        pacer = it->second;
        pacers_.erase(it);
    }
    {
        std::lock_guard l(pacer->mu);
        pacer->stop = true;
    }
    pacer->cv.notify_all();
    if (pacer->thread.joinable()) pacer->thread.join();
}

}  // namespace os
