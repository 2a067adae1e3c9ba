/*
 * An audio device that moves sound only when told to: playOutput pulls queued bytes from the
 * output streams into played_, and fillInput hands the bytes collected by hear to the input
 * streams. Both walk a copy of the stream list and do not hold mu_ while a stream plays, records
 * or waits for callbacks, so a callback may call the device again.
 */
#include "os/ManualAudioDevice.h"

#include "os/AudioStream.h"

#include <algorithm>

namespace os {

bool ManualAudioDevice::start(const std::shared_ptr<AudioStream>& stream) {
    std::lock_guard lock(mu_);
    // A stream started twice is listed once, so it gets one turn per call.
    if (std::find(streams_.begin(), streams_.end(), stream) == streams_.end()) streams_.push_back(stream);
    return true;
}

void ManualAudioDevice::stop(AudioStream* stream) {
    std::lock_guard lock(mu_);
    streams_.erase(std::remove_if(streams_.begin(), streams_.end(), [&](const auto& s) { return s.get() == stream; }),
                   streams_.end());
}

std::vector<std::shared_ptr<AudioStream>> ManualAudioDevice::streams(bool input) const {
    std::lock_guard lock(mu_);
    std::vector<std::shared_ptr<AudioStream>> out;
    for (const auto& s : streams_)
        if (s->isInput() == input) out.push_back(s);
    return out;
}

int ManualAudioDevice::playOutput(int n, bool wait) {
    int count = 0;
    for (const auto& s : streams(false)) {
        // n limits each stream separately: two streams with n = 3 can give a count of 6.
        for (int i = 0; i < n; ++i) {
            std::size_t bytes = s->pendingBytes();
            if (bytes == 0) break;
            std::vector<std::uint8_t> out(bytes);
            if (s->play(out.data(), bytes) != bytes) break;
            {
                std::lock_guard lock(mu_);
                played_.insert(played_.end(), out.begin(), out.end());
            }
            ++count;
            if (wait) s->waitForCallbacks();  // so the callback has enqueued again
        }
    }
    return count;
}

std::vector<std::uint8_t> ManualAudioDevice::played() const {
    std::lock_guard lock(mu_);
    return played_;
}

void ManualAudioDevice::hear(const std::vector<std::uint8_t>& pcm) {
    std::lock_guard lock(mu_);
    heard_.insert(heard_.end(), pcm.begin(), pcm.end());
}

int ManualAudioDevice::fillInput(int n, bool wait) {
    int count = 0;
    for (const auto& s : streams(true)) {
        // 0x80 is the midpoint of unsigned 8-bit samples.
        const std::uint8_t silence = s->format().mBitsPerChannel == 8 ? 0x80 : 0;
        for (int i = 0; i < n; ++i) {
            std::size_t bytes = s->pendingBytes();
            if (bytes == 0) break;
            std::vector<std::uint8_t> in(bytes, silence);
            {
                std::lock_guard lock(mu_);
                // With 100 heard bytes for a buffer of 160, the last 60 stay silence.
                std::size_t k = std::min(bytes, heard_.size());
                std::copy_n(heard_.begin(), k, in.begin());
                // Bytes are removed as they are taken, so the next buffer or stream continues
                // after them.
                heard_.erase(heard_.begin(), heard_.begin() + static_cast<std::ptrdiff_t>(k));
            }
            if (s->record(in.data(), bytes) != bytes) break;
            ++count;
            if (wait) s->waitForCallbacks();
        }
    }
    return count;
}

std::size_t ManualAudioDevice::streamCount() const {
    std::lock_guard lock(mu_);
    return streams_.size();
}

}  // namespace os
