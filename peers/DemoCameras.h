#pragma once
// The demo's cameras: whole simulated cameras (serial numbers "ZQ0001",
// "ZQ0002", ...) behind one relay that carries each connection to the camera
// its authentication names. The platform server's camera list names the
// relay through two marks of its demo data, set when the demo starts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "peers/CameraSim.h"
#include "peers/RelaySim.h"

namespace peers {

class PlatformServer;

class DemoCameras {
public:
    static constexpr const char* kRelayHostMark = "{{relay-host}}";
    static constexpr const char* kRelayPortMark = "{{relay-port}}";

    // The serial number of camera i (from 0).
    static std::string serial(int i);

    // videoFrameType: the type every video frame's header gives (see
    // CameraSim::DeviceConfig; -1: key frames 1, others 2); starts: the
    // shape of the clips' key frames.
    explicit DemoCameras(int count = 2, int videoFrameType = -1,
                         MediaClips::Starts starts = MediaClips::Starts::idr);
    ~DemoCameras();
    DemoCameras(const DemoCameras&) = delete;
    DemoCameras& operator=(const DemoCameras&) = delete;

    bool start();
    void stop();

    std::size_t count() const { return cameras_.size(); }
    CameraSim& camera(int i) { return *cameras_.at(static_cast<std::size_t>(i)); }
    RelaySim& relay() { return relay_; }
    uint16_t relayPort() const { return relay_.port(); }

    // Tells the server where the relay listens.
    void announce(PlatformServer& server) const;
    static void announce(PlatformServer& server, const std::string& host, uint16_t port);

private:
    std::vector<std::unique_ptr<CameraSim>> cameras_;
    RelaySim relay_;
    int videoFrameType_ = -1;
    MediaClips::Starts starts_ = MediaClips::Starts::idr;
};

} // namespace peers
