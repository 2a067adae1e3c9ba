// The player inside the app's window host on an X server of the test's own:
// what the X server shows of the video area is the demo camera's moving
// test pattern, on both channels; a video area that cannot be made is said.
#include <SDL.h>

#include <array>
#include <chrono>
#include <cmath>

#include "live-video/PlayerFixture.h"
#include "live-video/VirtualDisplay.h"
#include "peers/DemoCameras.h"
#include "peers/MediaClips.h"
#include "testsupport/Paths.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

namespace livevideotest {
namespace {

// The picture of a YUV pixel as the renderer's shader makes it (0xRRGGBB).
std::uint32_t shaderRgb(int y, int u, int v) {
    const double Y = y / 255.0, U = u / 255.0 - 0.5, V = v / 255.0 - 0.5;
    auto channel = [](double c) { return static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    return channel(Y + 1.13983 * V) << 16 | channel(Y - 0.39465 * U - 0.58060 * V) << 8 | channel(Y + 2.03211 * U);
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)) > tolerance) return false;
    return true;
}

class PlayerWindowTest : public PlayerTest {
protected:
    VirtualDisplay display;
    std::unique_ptr<ui::WindowHost> host;

    void SetUp() override {
        PlayerTest::SetUp();
        if (VirtualDisplay::server().empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(display.start()) << "Xvfb did not start";
        host = std::make_unique<ui::WindowHost>(*t::keyWindow());
        ASSERT_TRUE(host->open("player")) << "no window on " << display.name();
    }
    void TearDown() override {
        PlayerTest::TearDown();
        host.reset();
        display.stop();
    }

    // Turns of the window host (events, the run loop, drawing) until the
    // condition holds; false after 30 s.
    bool turnUntil(const std::function<bool()>& cond) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            host->step(0.005);
        }
        return true;
    }
    // Waits for n more pictures, then draws the window once more.
    bool morePictures(std::uint64_t n) {
        const std::uint64_t from = presents();
        if (!turnUntil([&] { return presents() >= from + n; })) return false;
        host->step(0);
        return true;
    }

    // The video area as the X server shows it, in the window's pixels.
    struct Area {
        VirtualDisplay::Grab grab;
        int x = 0, y = 0, width = 0, height = 0;
    };
    Area videoArea() {
        Area a;
        auto* view = screen->paintView();
        const ui::Rect r = view->convertRectToView(view->bounds(), nullptr);
        a.x = static_cast<int>(r.origin.x * 2), a.y = static_cast<int>(r.origin.y * 2);
        a.width = static_cast<int>(r.size.width * 2), a.height = static_cast<int>(r.size.height * 2);
        a.grab = display.grab(host->sdlWindow());
        return a;
    }

    // Sample points of the area (inset from its edges), with their place in
    // the picture.
    struct Sample {
        int x, y;        // window pixel
        double px, py;   // 0..1 in the picture
    };
    static std::vector<Sample> samples(const Area& a) {
        std::vector<Sample> out;
        for (int y = 6; y < a.height - 6; y += 9)
            for (int x = 6; x < a.width - 6; x += 9)
                out.push_back({a.x + x, a.y + y, (x + 0.5) / a.width, (y + 0.5) / a.height});
        return out;
    }

    // The share of sample points showing pattern picture i (the best i of
    // the camera's clip), and that i.
    static std::pair<double, int> bestMatch(const Area& a, bool dim) {
        const auto& clip = peers::MediaClips::cif(dim ? 2 : 1);
        const int w = clip.width, h = clip.height;
        const auto points = samples(a);
        std::pair<double, int> best{0.0, -1};
        for (int i = 0; i < static_cast<int>(clip.frames.size()); ++i) {
            const auto p = peers::MediaClips::pattern(w, h, i, dim);
            const std::uint8_t* Y = p.data();
            const std::uint8_t* U = Y + w * h;
            const std::uint8_t* V = U + (w / 2) * (h / 2);
            int hits = 0;
            for (const auto& s : points) {
                const int c = std::min(w - 1, static_cast<int>(s.px * w)), r = std::min(h - 1, static_cast<int>(s.py * h));
                const auto want = shaderRgb(Y[r * w + c], U[(r / 2) * (w / 2) + c / 2], V[(r / 2) * (w / 2) + c / 2]);
                if (near(a.grab.at(s.x, s.y), want, 36)) ++hits;
            }
            const double share = static_cast<double>(hits) / static_cast<double>(points.size());
            if (share > best.first) best = {share, i};
        }
        return best;
    }
    // The share of sample points that differ between two looks at the area.
    static double changed(const Area& a, const Area& b) {
        const auto points = samples(a);
        int n = 0;
        for (const auto& s : points)
            if (!near(a.grab.at(s.x, s.y), b.grab.at(s.x, s.y), 8)) ++n;
        return static_cast<double>(n) / static_cast<double>(points.size());
    }
};

TEST_F(PlayerWindowTest, TheDemoCamerasMovingPatternShowsInTheWindowOnBothChannels) {
    peers::DemoCameras demo(1);
    ASSERT_TRUE(demo.start());
    open(demo.relayPort(), peers::DemoCameras::serial(0));
    ASSERT_TRUE(turnUntil([&] { return screen->statusLabel()->text() == "监控状态：监控中"; })) << t::toastText();
    ASSERT_NE(screen->paintView(), nullptr) << "no video area";

    struct Channel {
        unsigned index;
        bool dim;  // channel 2 sends the dim pattern
    };
    for (const Channel& ch : {Channel{0, false}, Channel{1, true}}) {
        SCOPED_TRACE("channel " + std::to_string(ch.index + 1));
        if (ch.index > 0) {
            screen->selected(nullptr, ch.index);
            ASSERT_TRUE(turnUntil([&] { return link->isIdle() && screen->statusLabel()->text() == "监控状态：监控中"; }));
            // The frames of the first channel still queued are drawn first.
            ASSERT_TRUE(turnUntil([&] { return morePictures(3) && bestMatch(videoArea(), true).first > 0.8; }))
                << "the second channel's pattern never shows";
        }
        ASSERT_TRUE(morePictures(6));
        const Area first = videoArea();
        ASSERT_GT(first.grab.width, 0) << "the X server gave no picture of the window";
        ASSERT_TRUE(morePictures(6));
        const Area later = videoArea();

        for (const Area* a : {&first, &later}) {
            const auto [share, frame] = bestMatch(*a, ch.dim);
            EXPECT_GT(share, 0.8) << "the window does not show the test pattern (best picture " << frame << ")";
            EXPECT_LT(bestMatch(*a, !ch.dim).first, share) << "the other channel's pattern shows";
        }
        const double moved = changed(first, later);
        EXPECT_GT(moved, 0.2) << "the picture in the window does not move";
    }
    t::writeShot(*t::keyWindow(), "live_player_window", 2.0, testsupport::shotsDir());
}

// A GL context of another API current on the main thread keeps the view's
// own context from being made current there: the view cannot be made.
TEST_F(PlayerWindowTest, AVideoAreaThatCannotBeMadeIsSaidAndThePlayerStops) {
    startPeers();
    SDL_Window* other = SDL_CreateWindow("other", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    SDL_GLContext gl = SDL_GL_CreateContext(other);
    if (!gl) {
        SDL_DestroyWindow(other);
        GTEST_SKIP() << "no GL context for the X server: " << SDL_GetError();
    }
    open();
    const bool made = screen->paintView() != nullptr;
    SDL_GL_MakeCurrent(other, nullptr);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(other);
    if (made) GTEST_SKIP() << "this GL lets both contexts be current on one thread";

    ASSERT_TRUE(turnUntil([&] { return t::toastText() == PlayerConnection::kCannotShowVideo; })) << t::toastText();
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控");
    for (int tag : {101, 102, 103}) EXPECT_FALSE(button(tag)->isEnabled()) << tag;
    EXPECT_EQ(t::findByText("正在连接..."), nullptr);
    ASSERT_TRUE(turnUntil([&] { return link->isIdle(); }));
    EXPECT_EQ(relay.connectionsAccepted(), 0u) << "the player went on connecting";
}

}  // namespace
}  // namespace livevideotest
