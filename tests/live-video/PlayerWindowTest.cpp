// The player inside the app's window host on an X server of the test's own:
// what the X server shows of the video area is the demo camera's moving
// test pattern, on both channels; a video area that cannot be made is said.
// "Moving" is told from which picture of the pattern shows, not from how
// many pixels changed, so a busy machine showing fewer pictures still passes.
// The X server lets in only this process's clients (VirtualDisplay), so no
// other program's window can cover the player's.
#include <SDL.h>

#include <array>
#include <chrono>
#include <cmath>

#include "live-video/PlayerFixture.h"
#include "testsupport/VirtualDisplay.h"
#include "peers/DemoCameras.h"
#include "peers/MediaClips.h"
#include "testsupport/Paths.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

namespace livevideotest {
namespace {

using testsupport::VirtualDisplay;

class PlayerWindowTest : public PlayerTest {
protected:
    VirtualDisplay display;
    std::unique_ptr<ui::WindowHost> host;

    void SetUp() override {
        PlayerTest::SetUp();
        if (VirtualDisplay::server().empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(display.start()) << "Xvfb did not start";
        ASSERT_FALSE(display.admitsStrangers()) << "another program's window could cover the player's";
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

    // Which pattern picture the area shows.
    static PatternMatch bestMatch(const Area& a, bool dim) {
        return matchPattern(a.width, a.height, [&](int x, int y) { return a.grab.at(a.x + x, a.y + y); }, dim);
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
            ASSERT_TRUE(turnUntil([&] { return morePictures(3) && bestMatch(videoArea(), true).share > 0.8; }))
                << "the second channel's pattern never shows";
        }
        ASSERT_TRUE(morePictures(6));
        const Area first = videoArea();
        ASSERT_GT(first.grab.width, 0) << "the X server gave no picture of the window";
        PatternMatch seen[2];
        // Moving: a later look shows another picture of the clip than the
        // first (a later one, or after the clip's loop an earlier index). A
        // display that skips many pictures on a busy machine may land on the
        // first one's index again a loop later: a third look then moves on.
        for (int look = 0; look < 3; ++look) {
            ASSERT_TRUE(morePictures(6));
            const Area later = videoArea();
            for (int i : {0, 1}) {
                const Area& a = i ? later : first;
                seen[i] = bestMatch(a, ch.dim);
                EXPECT_GT(seen[i].share, 0.8) << "the window does not show the test pattern (best picture "
                                              << seen[i].frame << ")";
                EXPECT_LT(bestMatch(a, !ch.dim).share, seen[i].share) << "the other channel's pattern shows";
            }
            if (seen[0].frame != seen[1].frame) break;
        }
        EXPECT_NE(seen[0].frame, seen[1].frame) << "the picture in the window does not move";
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

    // Said as the screen loads, and the player's close is its only step:
    // nothing here waits on the window's turns or the clock.
    EXPECT_EQ(t::toastText(), PlayerConnection::kCannotShowVideo);
    EXPECT_EQ(screen->statusLabel()->text(), "监控状态：未监控");
    for (int tag : {101, 102, 103}) EXPECT_FALSE(button(tag)->isEnabled()) << tag;
    EXPECT_EQ(t::findByText("正在连接..."), nullptr);
    link->waitUntilIdle();
    EXPECT_FALSE(link->IsRunning());
    EXPECT_EQ(relay.connectionsAccepted(), 0u) << "the player went on connecting";
}

}  // namespace
}  // namespace livevideotest
