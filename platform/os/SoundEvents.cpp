/*
 * Keeps one process-wide list of sound events behind one mutex. Every access to the list takes
 * that lock, and all() hands out a copy, so a caller can walk it while others go on recording.
 */
#include "os/SoundEvents.h"

namespace os {

std::mutex& SoundEvents::mutex() {
    static std::mutex mu;
    return mu;
}

std::vector<SoundEvent>& SoundEvents::events() {
    static std::vector<SoundEvent> list;
    return list;
}

void SoundEvents::record(SoundEvent event) {
    std::lock_guard lock(mutex());
    events().push_back(std::move(event));
}

std::vector<SoundEvent> SoundEvents::all() {
    std::lock_guard lock(mutex());
    return events();
}

// With an empty name the name test is skipped, so count(kind) covers the whole kind.
int SoundEvents::count(SoundEvent::Kind kind, const std::string& name) {
    std::lock_guard lock(mutex());
    int n = 0;
    for (const auto& e : events())
        if (e.kind == kind && (name.empty() || e.name == name)) ++n;
    return n;
}

int SoundEvents::countSystemSound(unsigned soundID) {
    std::lock_guard lock(mutex());
    int n = 0;
    for (const auto& e : events())
        if (e.kind == SoundEvent::Kind::SystemSound && e.soundID == soundID) ++n;
    return n;
}

void SoundEvents::clear() {
    std::lock_guard lock(mutex());
    events().clear();
}

}  // namespace os
