/*
 * Answers a start request at once with true or false, and posts the delegate's two reports to the
 * main run loop as one task. The refusal switch and the permission error are process-wide, so a
 * setting affects later managers too until resetService() clears it.
 */
#include "os/MapManager.h"

#include <atomic>
#include <cctype>

#include "os/RunLoop.h"

namespace os {

namespace {
std::atomic<bool> gRefuses{false};
std::atomic<int> gPermissionError{0};

bool validKey(const std::string& key) {
    if (key.size() != 24) return false;
    for (unsigned char c : key)
        if (!std::isalnum(c)) return false;
    return true;
}
}  // namespace

std::shared_ptr<MapManager> MapManager::create() { return std::shared_ptr<MapManager>(new MapManager()); }

bool MapManager::start(const std::string& key, MapGeneralDelegate* delegate) {
    ++starts_;
    if (gRefuses.load() || !validKey(key)) return false;
    started_ = true;
    std::weak_ptr<MapManager> self = shared_from_this();
    // Read at the start, so a later setPermissionError() does not alter this answer.
    int error = gPermissionError.load();
    RunLoop::main().post([self, delegate, error] {
        if (self.expired() || !delegate) return;
        delegate->onGetNetworkState(0);
        // The first callback may have released the last owner.
        if (self.expired()) return;
        delegate->onGetPermissionState(error);
    });
    return true;
}

void MapManager::setRefusesStart(bool refuses) { gRefuses = refuses; }
void MapManager::setPermissionError(int error) { gPermissionError = error; }
void MapManager::resetService() {
    gRefuses = false;
    gPermissionError = 0;
}

}  // namespace os
