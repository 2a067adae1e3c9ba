#pragma once
#include <memory>

namespace os {

// The map service's location service: once started it hands position updates
// to its delegate (the source of positions comes with the location features).
class LocationServiceDelegate {
public:
    virtual ~LocationServiceDelegate() = default;
    virtual void didUpdateUserLocation(double latitude, double longitude) {}
};

class LocationService {
public:
    LocationServiceDelegate* delegate() const { return delegate_; }
    void setDelegate(LocationServiceDelegate* d) { delegate_ = d; }
    void startUserLocationService() { running_ = true; }
    void stopUserLocationService() { running_ = false; }
    bool isRunning() const { return running_; }
    // A position from the source: handed to the delegate while running.
    void updateLocation(double latitude, double longitude) {
        if (running_ && delegate_) delegate_->didUpdateUserLocation(latitude, longitude);
    }

private:
    LocationServiceDelegate* delegate_ = nullptr;
    bool running_ = false;
};

}  // namespace os
