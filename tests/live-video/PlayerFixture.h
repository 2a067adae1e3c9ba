#pragma once
// The app logged in against a platform server, a camera behind a relay on
// loopback, and the manual audio device; the player screen opened on the
// app's navigation stack.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bas/mem.h"
#include "bas/mem_testing.h"
#include "bas/timer_wheel_t.h"
#include "controls/CCButton.h"
#include "device/session_timing_t.h"
#include "controls/CCLabel.h"
#include "monitoring/MonitorFixture.h"
#include "os/AudioDevice.h"
#include "os/ManualAudioDevice.h"
#include "peers/CameraSim.h"
#include "peers/MediaClips.h"
#include "peers/RelaySim.h"
#include "sdk_init.h"
#include "ui/CAEAGLLayer.h"
#include "ui/Image.h"
#include "video/PaintingView.h"
#include "video/ZQAudioPlayer.h"
#include "video/ZQPlayerView.h"

#include "testsupport/MesaLeaks.h"

#include <optional>

namespace livevideotest {

using namespace monitoringtest;
using peers::CameraSim;
using peers::RelaySim;

class PlayerTest : public MonitorTest {
protected:
    CameraSim camera{1};
    RelaySim relay;
    std::shared_ptr<os::ManualAudioDevice> audio = std::make_shared<os::ManualAudioDevice>();
    std::shared_ptr<ZQPlayerView> screen;
    std::shared_ptr<PlayerConnection> link;
    std::optional<testsupport::MesaLeaksIgnored> mesaLeaks;
    // The time limits of the player's session (the library's when unset).
    std::optional<session_timing_t> timing;
    // Sees every picture the player decodes (set before open).
    PlayerConnection::PictureWatcher watcher;

    void SetUp() override {
        mesaLeaks.emplace();
        MonitorTest::SetUp();
        sdk_init();
        os::AudioDevice::setCurrent(audio);
    }
    void TearDown() override {
        leave();
        os::AudioDevice::setCurrent(nullptr);
        relay.stop();
        camera.stop();
        MonitorTest::TearDown();
        mesaLeaks.reset();
    }

    void startPeers(CameraSim::DeviceConfig config = quick(), int version = 1) {
        // A camera paced by the test is silent while the test waits on the
        // display, for seconds on a slow machine (sanitizers, busy cores):
        // no stalled stream, so the session's real-time limit for a silent
        // command is put out of its way.
        if (config.paced_by_test) {
            if (!timing) timing.emplace();
            timing->command_timeout_ms = 10 * 60 * 1000;
        }
        ASSERT_TRUE(camera.start());
        camera.playDevice(config);
        ASSERT_TRUE(relay.start());
        relay.setDefault(RelaySim::acceptVersion(version));
        relay.setCamera(camera.port());
    }
    static CameraSim::DeviceConfig quick() {
        CameraSim::DeviceConfig c;
        c.frame_interval_ms = 10;
        c.audio_interval_ms = 10;
        return c;
    }

    // Opens the player on channels 1 and 2 of the camera (by default the
    // fixture's, behind the fixture's relay).
    void open(const std::string& streamCode = "1") { open(relay.port(), "ZQ0001", streamCode); }
    void open(std::uint16_t relayPort, const std::string& sn, const std::string& streamCode = "1") {
        screen = std::make_shared<ZQPlayerView>();
        screen->setChannelName({"大门", "仓库"});
        screen->setChanelInteger({"1", "2"});
        screen->setCameraContentsArray({"127.0.0.1", std::to_string(relayPort), sn, "guest", "", streamCode});
        screen->setDisplayPause(0);
        link = screen->connection();
        if (timing) link->setSessionTiming(*timing);
        if (watcher) link->setPictureWatcher(watcher);
        show(screen);
    }
    bool connected() {
        return waitFor([&] { return screen->statusLabel()->text() == "监控状态：监控中"; });
    }
    // Pops the screen and runs the loop until its close has returned.
    void leave() {
        if (!screen) return;
        if (nav->topViewController() == screen.get()) nav->popViewController(false);
        screen.reset();
        if (link) {
            EXPECT_TRUE(waitFor([&] { return link->isIdle(); }));
        }
        link.reset();
        settle();
    }
    CCButton* button(int tag) { return dynamic_cast<CCButton*>(screen->view()->viewWithTag(tag)); }
    std::uint64_t presents() { return screen->paintView()->eaglLayer().presentCount(); }

    // Index of the first received message with this code (-1: none).
    int firstIndexOf(std::uint32_t code) {
        auto all = camera.received();
        for (std::size_t i = 0; i < all.size(); ++i)
            if ((all[i].command & 0xffff) == code) return static_cast<int>(i);
        return -1;
    }
};

// The library's rest (when it gives its spare large pages back) timed on a
// clock the test moves, for as long as this lives.
struct LibraryRestClock {
    std::atomic<std::uint64_t> now{5000000};
    bas::timer_wheel_t wheel{[this] { return now.load(); }};

    LibraryRestClock() { mem_x_set_rest_wheel(&wheel); }
    ~LibraryRestClock() { mem_x_set_rest_wheel(nullptr); }
    void pass(std::uint64_t ms) {
        now += ms;
        wheel.x_run_due();
    }
};

// A frame's way from the camera to the display thread needs no run loop:
// waited for on the real clock (a bound, ended by the event).
inline bool untilSeen(const std::function<bool()>& cond, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The luma of a decoded picture at every 7th pixel (4 in from the edges),
// kept to be compared once the picture has gone.
struct PictureSample {
    int channel = 0, width = 0, height = 0;
    std::vector<std::uint8_t> luma;
};
inline PictureSample samplePicture(int channel, const YUV_PICTURE& p) {
    PictureSample s{channel, static_cast<int>(p.width), static_cast<int>(p.height), {}};
    if (!p.ydata) return s;
    for (int y = 4; y < s.height - 4; y += 7)
        for (int x = 4; x < s.width - 4; x += 7) s.luma.push_back(p.ydata[y * p.ystripe + x]);
    return s;
}
// Share of sample points within a few levels of the clip's picture `frame`
// (a clean picture: nearly all; `dim`: the dim pattern's clip).
inline double lumaLike(const PictureSample& s, const peers::MediaClips::VideoClip& clip, int frame,
                       bool dim = false) {
    const int w = clip.width, h = clip.height;
    if (frame < 0 || s.width != w || s.height != h || s.luma.empty()) return 0;
    const auto pattern = peers::MediaClips::pattern(w, h, frame % static_cast<int>(clip.frames.size()), dim);
    std::size_t hits = 0, n = 0;
    for (int y = 4; y < h - 4; y += 7)
        for (int x = 4; x < w - 4; x += 7, ++n)
            hits += std::abs(int(s.luma[n]) - int(pattern[y * w + x])) <= 12;
    return double(hits) / double(n);
}
// Picture i is the clip's frame frames[i], clean, for every i.
inline ::testing::AssertionResult cleanPictures(const std::vector<PictureSample>& pictures,
                                                const std::vector<int>& frames,
                                                const peers::MediaClips::VideoClip& clip, bool dim = false) {
    if (pictures.size() != frames.size())
        return ::testing::AssertionFailure() << pictures.size() << " pictures of " << frames.size() << " frames";
    int broken = 0;
    std::string which;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const double like = lumaLike(pictures[i], clip, frames[i], dim);
        if (like < 0.97 && ++broken <= 5)
            which += " frame " + std::to_string(frames[i]) + " (" + std::to_string(like) + ")";
    }
    if (broken == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << broken << " of " << pictures.size()
                                         << " pictures are not the camera's:" << which;
}

// Holds a player's display loop on its pictures, as a display that is slow
// or stopped would: the first `free` pictures pass, each later one waits
// (in the picture watcher, on the display thread) until the test lets one
// more through or lets the display go for good, as it does when the gate
// goes. Keeps a sample of every picture.
class DisplayGate {
public:
    explicit DisplayGate(std::size_t free) : state_(std::make_shared<State>()) { state_->allowed = free; }
    ~DisplayGate() { letGo(); }
    DisplayGate(const DisplayGate&) = delete;
    DisplayGate& operator=(const DisplayGate&) = delete;

    // The display thread keeps what it waits on.
    PlayerConnection::PictureWatcher watcher() {
        return [state = state_](int channel, const YUV_PICTURE& p) {
            PictureSample sample = samplePicture(channel, p);
            std::unique_lock<std::mutex> lock(state->mu);
            state->pictures.push_back(std::move(sample));
            state->waiting = true;
            state->cv.wait(lock, [&] { return state->open || state->pictures.size() <= state->allowed; });
            state->waiting = false;
        };
    }
    // One more picture (or n) may pass.
    void pass(std::size_t n = 1) {
        {
            std::lock_guard<std::mutex> lock(state_->mu);
            state_->allowed += n;
        }
        state_->cv.notify_all();
    }
    void letGo() {
        {
            std::lock_guard<std::mutex> lock(state_->mu);
            state_->open = true;
        }
        state_->cv.notify_all();
    }
    // The display loop waits in the gate with this many pictures seen.
    bool holdingAt(std::size_t pictures) {
        std::lock_guard<std::mutex> lock(state_->mu);
        return state_->waiting && state_->pictures.size() == pictures;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(state_->mu);
        return state_->pictures.size();
    }
    std::vector<PictureSample> pictures() {
        std::lock_guard<std::mutex> lock(state_->mu);
        return state_->pictures;
    }

private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::size_t allowed = 0;
        bool open = false;
        bool waiting = false;
        std::vector<PictureSample> pictures;
    };
    std::shared_ptr<State> state_;
};

// The colour of a YUV pixel as the renderer's shader makes it (0xRRGGBB).
inline std::uint32_t shaderRgb(int y, int u, int v) {
    const double Y = y / 255.0, U = u / 255.0 - 0.5, V = v / 255.0 - 0.5;
    auto channel = [](double c) { return static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    return channel(Y + 1.13983 * V) << 16 | channel(Y - 0.39465 * U - 0.58060 * V) << 8 | channel(Y + 2.03211 * U);
}

inline bool nearRgb(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)) > tolerance) return false;
    return true;
}

// Which picture of the camera's test pattern a look at the video area shows:
// the picture whose colours the most sample points (every 9 pixels, inset
// from the edges) carry, and their share. `pixel` gives 0xRRGGBB at a point
// of the area, which is width × height pixels. A clean picture matches one
// pattern picture at nearly every point; a smeared one at few.
struct PatternMatch {
    double share = 0;
    int frame = -1;  // index into the clip, whose pattern moves on each frame
};
inline PatternMatch matchPattern(int width, int height, const std::function<std::uint32_t(int, int)>& pixel,
                                 bool dim, int tolerance = 36) {
    const auto& clip = peers::MediaClips::cif(dim ? 2 : 1);
    const int w = clip.width, h = clip.height;
    struct Point {
        std::uint32_t seen;
        int c, r;  // in the pattern
    };
    std::vector<Point> points;
    for (int y = 6; y < height - 6; y += 9)
        for (int x = 6; x < width - 6; x += 9)
            points.push_back({pixel(x, y), std::min(w - 1, static_cast<int>((x + 0.5) / width * w)),
                              std::min(h - 1, static_cast<int>((y + 0.5) / height * h))});
    PatternMatch best;
    if (points.empty()) return best;
    for (int i = 0; i < static_cast<int>(clip.frames.size()); ++i) {
        const auto p = peers::MediaClips::pattern(w, h, i, dim);
        const std::uint8_t* Y = p.data();
        const std::uint8_t* U = Y + w * h;
        const std::uint8_t* V = U + (w / 2) * (h / 2);
        int hits = 0;
        for (const auto& s : points) {
            const int uv = (s.r / 2) * (w / 2) + s.c / 2;
            if (nearRgb(s.seen, shaderRgb(Y[s.r * w + s.c], U[uv], V[uv]), tolerance)) ++hits;
        }
        const double share = static_cast<double>(hits) / static_cast<double>(points.size());
        if (share > best.share) best = {share, i};
    }
    return best;
}

// The same for the picture a video area last presented.
inline PatternMatch matchPattern(const ui::Image& img, bool dim, int tolerance = 36) {
    return matchPattern(img.pixelWidth(), img.pixelHeight(), [&](int x, int y) {
        const ui::Color c = img.pixel(x, y);
        auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        return byte(c.red()) << 16 | byte(c.green()) << 8 | byte(c.blue());
    }, dim, tolerance);
}

// Zero crossings per second of 16-bit PCM at 8000 Hz, over its loud part.
inline double pitch(const std::vector<std::uint8_t>& bytes) {
    std::vector<int> s;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) s.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    auto first = std::find_if(s.begin(), s.end(), [](int v) { return std::abs(v) > 1000; });
    auto last = std::find_if(s.rbegin(), s.rend(), [](int v) { return std::abs(v) > 1000; }).base();
    if (first >= last) return 0;
    int crossings = 0;
    for (auto it = first + 1; it < last; ++it)
        if ((*(it - 1) < 0) != (*it < 0)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(last - first) / 8000.0);
}

}  // namespace livevideotest
