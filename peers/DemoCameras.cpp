/*
 * Starts each simulated camera on its own port, registers that port with one relay under the
 * camera's serial number, and passes the relay's address to the platform server as marks.
 */
#include "peers/DemoCameras.h"

#include <cstdio>

#include "peers/PlatformServer.h"

namespace peers {

std::string DemoCameras::serial(int i)
{
    // Index 0 gives "ZQ0001"; past four digits the text grows, and any int still fits in 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "ZQ%04d", i + 1);
    return text;
}

DemoCameras::DemoCameras(int count, int videoFrameType, MediaClips::Starts starts)
    : videoFrameType_(videoFrameType), starts_(starts)
{
    for (int i = 0; i < count; ++i)
        cameras_.push_back(std::make_unique<CameraSim>(1));
}

DemoCameras::~DemoCameras() { stop(); }

bool DemoCameras::start()
{
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        CameraSim::DeviceConfig config;
        config.sn = serial(static_cast<int>(i));
        config.dev_name = "ZQ camera " + std::to_string(i + 1);
        config.video_frame_type = videoFrameType_;
        config.clip_starts = starts_;
        cameras_[i]->playDevice(config);
        cameras_[i]->setRecording(false);
        // The port is chosen by the OS during start, so the relay entry has to come after it. On
        // failure, cameras already started run until stop().
        if (!cameras_[i]->start())
            return false;
        relay_.setCamera(config.sn, cameras_[i]->port());
    }
    relay_.setDefault(RelaySim::acceptVersion(1));
    return relay_.start();
}

void DemoCameras::stop()
{
    // The relay goes first, so it isn't left routing connections to stopped cameras.
    relay_.stop();
    for (auto& camera : cameras_)
        camera->stop();
}

void DemoCameras::announce(PlatformServer& server) const { announce(server, "127.0.0.1", relay_.port()); }

void DemoCameras::announce(PlatformServer& server, const std::string& host, uint16_t port)
{
    server.setMark(kRelayHostMark, host);
    server.setMark(kRelayPortMark, std::to_string(port));
}

} // namespace peers
