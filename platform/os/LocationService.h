#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/MapGeometry.h"
#include "os/Result.h"
#include "os/RunLoop.h"

namespace os {

// The map service's location service: once started it hands the fixes of
// its source to its delegate, on the run loop.
class LocationServiceDelegate {
public:
    virtual ~LocationServiceDelegate() = default;
    virtual void didUpdateUserLocation(double latitude, double longitude) {}
    // The source failed; the service stops until it is started again.
    virtual void didFailToLocateUserWithError(const std::string& error) {}
};

// Fixes come from a configured source: a track file played one fix every
// `trackInterval()` seconds (looping), set with setTrackFile or
// $ZQ_LOCATION_TRACK; tests push fixes and failures themselves.
class LocationService : public std::enable_shared_from_this<LocationService> {
public:
    static constexpr double kDefaultTrackInterval = 1.0;

    LocationService();
    ~LocationService();
    LocationService(const LocationService&) = delete;
    LocationService& operator=(const LocationService&) = delete;

    LocationServiceDelegate* delegate() const { return delegate_; }
    void setDelegate(LocationServiceDelegate* d) { delegate_ = d; }
    void startUserLocationService();
    void stopUserLocationService();
    bool isRunning() const { return running_; }
    int startCount() const { return starts_; }

    // A fix from the source: kept as the last known position and handed to
    // the delegate while running. Fixes outside the world are dropped.
    void updateLocation(double latitude, double longitude);
    // A failure from the source: the service stops and tells its delegate.
    void failLocation(const std::string& error);

    // --- the configured source (process-wide) ---
    // Empty: $ZQ_LOCATION_TRACK, or no track.
    static void setTrackFile(std::string path);
    static void setTrackInterval(double seconds);
    static double trackInterval();
    // One fix a line, "latitude,longitude" (or blank-separated); blank lines
    // and lines starting with '#' are skipped. A line that is not a valid
    // coordinate fails the whole file with its line number.
    static Result<std::vector<Coordinate>> readTrack(const std::string& path);
    static Result<std::vector<Coordinate>> parseTrack(const std::string& text);

    // The last fix any service received (the map view shows it).
    static std::optional<Coordinate> lastKnownLocation();
    static void resetService();

private:
    void playTrack();
    LocationServiceDelegate* delegate_ = nullptr;
    bool running_ = false;
    int starts_ = 0;
    std::vector<Coordinate> track_;
    std::size_t trackIndex_ = 0;
    RunLoop::TimerId trackTimer_ = 0;
};

}  // namespace os
