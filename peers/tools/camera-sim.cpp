// A simulated camera on loopback for running by hand:
//   camera-sim [--version 1|2] [--echo]
//     prints its port; answers heartbeats (0xa01) and, with --echo, echoes
//     every other request; ends on end of input.
//   camera-sim --device [--count N] [--version 1|2] [--auth]
//     plays N whole cameras (heartbeat, live video of the H.264 clip, live
//     audio, talk, description, remote record), one line with the port of
//     each; with --auth every connection must authenticate (user "guest")
//     first, as a camera reached directly; otherwise a relay carries to it.
//   camera-sim --device ... --clips SHAPE
//     the cameras' key frames take the shape: idr (the default), open-gop,
//     intra-refresh, hrd-sei (intra refresh, x264's HRD SEIs and user data
//     before the recovery point), slice-type-2 (open-GOP intra pictures
//     typed 2, no SEI), bigsei=9000 (IDR pictures behind a 9000-byte SEI),
//     lying-recovery (a recovery count of 8000 once), open-gop-leading
//     (B pictures before the key frames in output).
//   camera-sim --device --count N --relay
//     the demo's cameras: N whole cameras of protocol 1 with serial numbers
//     ZQ0001, ZQ0002, ... behind one relay that carries each connection to
//     the camera its authentication names; a line for each camera, then
//     "camera-sim: relay on 127.0.0.1:PORT".
//   camera-sim --record DIR
//     records what the camera sends for a few exchanges of both versions,
//     one file per exchange (first byte: 0 for version 1, 1 for version 2),
//     as the seed corpus of the wire framing fuzz target.

#include "peers/CameraSim.h"
#include "peers/DemoCameras.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using peers::CameraSim;

void teach(CameraSim& camera)
{
    camera.answer(0xa01, {{0x80000a01u, 0, ""}});
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Message>\n    <Result>0</Result>\n</Message>\n";
    xml.push_back('\0');
    std::vector<CameraSim::Reply> video{{0x80000101u, 0, xml}};
    for (int i = 0; i < 3; ++i) {
        std::string frame(16, '\0');
        frame[0] = 1;
        frame += std::string(40 + i, static_cast<char>(0x65 + i));
        video.push_back({0x102, 0, frame});
    }
    camera.answer(0x101, video);
    camera.answer(0x502, {{0x80000502u, 0, xml}});
    camera.answer(0x201, {{0x80000201u, 0, xml}, {0x202, 0, std::string(36, 'a')}});
    camera.answer(0x900, {{0x80000900u, 0, ""}});
    camera.answer(0x901, {{0x80000901u, 0, ""}});
}

// Connects, sends the request, and returns every byte the camera sent
// until it was quiet for a while.
std::string record(CameraSim& camera, const std::string& request, bool device_opens)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(camera.port());
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return got;
    }
    size_t before = camera.connectionsAccepted();
    camera.waitConnections(before + 1);
    if (!request.empty())
        (void)!::write(fd, request.data(), request.size());
    if (device_opens) {
        std::string body = "<Message><Alarm>1</Alarm></Message>";
        body.push_back('\0');
        camera.send(static_cast<int>(camera.connectionsAccepted()) - 1,
                    {0x1104, CameraSim::k_body_from_text, 0, 5, body});
    }
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            break;
        ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n <= 0)
            break;
        got.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
}

int record_corpus(const std::string& dir)
{
    struct exchange_t {
        const char* name;
        uint32_t command;
        bool device_opens;
    } exchanges[] = {
        {"heartbeat", 0xa01, false}, {"live-video", 0x101, false}, {"device-info", 0x502, false},
        {"live-audio", 0x201, false}, {"device-request", 0, true},
        {"record-start", 0x900, false}, {"record-stop", 0x901, false},
    };
    for (int version : {1, 2}) {
        CameraSim camera(version);
        teach(camera);
        if (!camera.start())
            return 1;
        for (const auto& e : exchanges) {
            std::string request;
            if (e.command)
                request = camera.frame({e.command, CameraSim::k_body_from_text, 0, 7, ""});
            std::string bytes = record(camera, request, e.device_opens);
            std::string path = dir + "/v" + std::to_string(version) + "-" + e.name;
            std::ofstream out(path, std::ios::binary);
            out.put(static_cast<char>(version - 1));
            out << bytes;
            std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
        }
    }
    return 0;
}

void wait_for_end_of_input()
{
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

// The clip shape a --clips name stands for; false for an unknown name.
bool clip_shape(const char* name, peers::MediaClips::Starts& out)
{
    using S = peers::MediaClips::Starts;
    static const std::pair<const char*, S> shapes[] = {
        {"idr", S::idr}, {"open-gop", S::open_gop}, {"intra-refresh", S::intra_refresh},
        {"hrd-sei", S::hrd_intra_refresh}, {"slice-type-2", S::intra_slice2}, {"bigsei=9000", S::big_sei},
        {"lying-recovery", S::lying_recovery}, {"open-gop-leading", S::open_gop_leading}};
    for (const auto& s : shapes)
        if (!std::strcmp(name, s.first)) {
            out = s.second;
            return true;
        }
    return false;
}

int run_demo_cameras(int count, peers::MediaClips::Starts starts)
{
    peers::DemoCameras demo(count, -1, starts);
    if (!demo.start()) {
        std::fprintf(stderr, "camera-sim: cannot listen on 127.0.0.1\n");
        return 1;
    }
    for (int i = 0; i < count; ++i)
        std::printf("camera-sim: camera %d (%s), protocol 1 on 127.0.0.1:%u\n", i, peers::DemoCameras::serial(i).c_str(),
                    demo.camera(i).port());
    std::printf("camera-sim: relay on 127.0.0.1:%u\n", demo.relayPort());
    std::fflush(stdout);
    wait_for_end_of_input();
    return 0;
}

int run_devices(int count, int version, bool auth, peers::MediaClips::Starts starts)
{
    std::vector<std::unique_ptr<CameraSim>> cameras;
    for (int i = 0; i < count; ++i) {
        auto camera = std::make_unique<CameraSim>(version);
        CameraSim::DeviceConfig device;
        device.clip_starts = starts;
        camera->playDevice(device);
        if (auth) {
            CameraSim::AuthConfig config;
            config.user = "guest";
            config.answer = version == 2 ? CameraSim::AuthAnswer::accept_v2 : CameraSim::AuthAnswer::accept_v1;
            camera->requireAuth(config);
        }
        camera->setRecording(false);
        if (!camera->start()) {
            std::fprintf(stderr, "camera-sim: cannot listen on 127.0.0.1\n");
            return 1;
        }
        std::printf("camera-sim: camera %d, protocol %d on 127.0.0.1:%u\n", i, version, camera->port());
        cameras.push_back(std::move(camera));
    }
    std::fflush(stdout);
    wait_for_end_of_input();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int version = 1;
    int count = 1;
    bool echo = false;
    bool device = false;
    bool auth = false;
    bool relay = false;
    peers::MediaClips::Starts starts = peers::MediaClips::Starts::idr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--version") && i + 1 < argc)
            version = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--echo"))
            echo = true;
        else if (!std::strcmp(argv[i], "--device"))
            device = true;
        else if (!std::strcmp(argv[i], "--auth"))
            auth = true;
        else if (!std::strcmp(argv[i], "--relay"))
            relay = true;
        else if (!std::strcmp(argv[i], "--count") && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--record") && i + 1 < argc)
            return record_corpus(argv[++i]);
        else if (!std::strcmp(argv[i], "--clips") && i + 1 < argc && !clip_shape(argv[++i], starts)) {
            std::fprintf(stderr, "camera-sim: no clip shape %s\n", argv[i]);
            return 2;
        }
    }
    if (device && relay)
        return run_demo_cameras(count, starts);
    if (device)
        return run_devices(count, version == 2 ? 2 : 1, auth, starts);
    CameraSim camera(version);
    teach(camera);
    camera.setEcho(echo);
    if (!camera.start()) {
        std::fprintf(stderr, "camera-sim: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("camera-sim: protocol %d on 127.0.0.1:%u\n", camera.version(), camera.port());
    std::fflush(stdout);
    wait_for_end_of_input();
    return 0;
}
