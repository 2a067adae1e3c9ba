/*
 * Plays position fixes from a track file, or takes them through updateLocation, and passes them to
 * a delegate while running. The track path, interval and last fix are shared by the process in one
 * Source behind a mutex; the other state belongs to each instance and has no lock. Starting reads
 * the track and sets a repeating timer on the main run loop, which calls playTrack. The instance
 * must be owned by a shared_ptr, or the timer's weak pointer is empty and its ticks do nothing.
 */
#include "os/LocationService.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace os {

namespace {
struct Source {
    std::mutex mu;
    std::string trackFile;
    double interval = LocationService::kDefaultTrackInterval;
    std::optional<Coordinate> last;
};
Source& source() {
    static Source s;
    return s;
}

std::string configuredTrack() {
    std::lock_guard<std::mutex> lock(source().mu);
    // A path set by setTrackFile goes before the environment. The copy returned lets the file be
    // read without the lock.
    if (!source().trackFile.empty()) return source().trackFile;
    const char* env = std::getenv("ZQ_LOCATION_TRACK");
    return env ? env : "";
}

bool parseNumber(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // The whole text must be used up: "12x" is refused.
    return end && *end == '\0';
}
}  // namespace

LocationService::LocationService() = default;

LocationService::~LocationService() {
    if (trackTimer_) RunLoop::main().cancel(trackTimer_);
}

void LocationService::startUserLocationService() {
    ++starts_;
    // Set before the track is looked at, so without a usable track the service still runs and
    // passes on fixes given to updateLocation.
    running_ = true;
    // A second timer would double the pace.
    if (trackTimer_) return;
    std::string path = configuredTrack();
    if (path.empty()) return;
    auto track = readTrack(path);
    if (!track) {
        std::printf("location track %s: %s\n", path.c_str(), track.error().c_str());
        return;
    }
    track_ = std::move(track).value();
    if (track_.empty()) return;
    // A shared pointer in the timer would keep the service alive, and its destructor would not get
    // to cancel the timer.
    std::weak_ptr<LocationService> self = weak_from_this();
    trackTimer_ = RunLoop::main().every(trackInterval(), [self] {
        if (auto s = self.lock()) s->playTrack();
    });
}

void LocationService::stopUserLocationService() {
    running_ = false;
    if (trackTimer_) RunLoop::main().cancel(trackTimer_);
    trackTimer_ = 0;
}

void LocationService::playTrack() {
    if (track_.empty()) return;
    // The index outlives a stop, and the next start may read a shorter track: index 5 in a track
    // of 3 gives element 2.
    Coordinate c = track_[trackIndex_ % track_.size()];
    trackIndex_ = (trackIndex_ + 1) % track_.size();
    updateLocation(c.latitude, c.longitude);
}

void LocationService::updateLocation(double latitude, double longitude) {
    Coordinate c{latitude, longitude};
    if (!isValidCoordinate(c)) return;
    {
        // Released before the delegate is called, so the delegate may call lastKnownLocation
        // without deadlock.
        std::lock_guard<std::mutex> lock(source().mu);
        source().last = c;
    }
    if (running_ && delegate_) delegate_->didUpdateUserLocation(latitude, longitude);
}

void LocationService::failLocation(const std::string& error) {
    if (!running_) return;
    // Stopping first lets the delegate start the service again from its callback.
    stopUserLocationService();
    if (delegate_) delegate_->didFailToLocateUserWithError(error);
}

void LocationService::setTrackFile(std::string path) {
    std::lock_guard<std::mutex> lock(source().mu);
    source().trackFile = std::move(path);
}

void LocationService::setTrackInterval(double seconds) {
    std::lock_guard<std::mutex> lock(source().mu);
    // A timer already running keeps its old interval.
    source().interval = seconds > 0 ? seconds : kDefaultTrackInterval;
}

double LocationService::trackInterval() {
    std::lock_guard<std::mutex> lock(source().mu);
    return source().interval;
}

Result<std::vector<Coordinate>> LocationService::readTrack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result<std::vector<Coordinate>>::failure("cannot open the track file");
    std::ostringstream text;
    text << in.rdbuf();
    return parseTrack(text.str());
}

Result<std::vector<Coordinate>> LocationService::parseTrack(const std::string& text) {
    std::vector<Coordinate> out;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        for (char& ch : line)
            if (ch == ',' || ch == '\t' || ch == '\r') ch = ' ';
        std::istringstream fields(line);
        std::string a, b, extra;
        fields >> a;
        if (a.empty() || a[0] == '#') continue;
        // A third field, as in "1,2,3", lands in extra and fails the line.
        fields >> b >> extra;
        Coordinate c;
        if (!extra.empty() || !parseNumber(a, c.latitude) || !parseNumber(b, c.longitude) || !isValidCoordinate(c))
            return Result<std::vector<Coordinate>>::failure("line " + std::to_string(number) + " is not a coordinate");
        out.push_back(c);
    }
    return Result<std::vector<Coordinate>>::success(std::move(out));
}

std::optional<Coordinate> LocationService::lastKnownLocation() {
    std::lock_guard<std::mutex> lock(source().mu);
    return source().last;
}

void LocationService::resetService() {
    std::lock_guard<std::mutex> lock(source().mu);
    source().trackFile.clear();
    source().interval = kDefaultTrackInterval;
    source().last.reset();
}

}  // namespace os
