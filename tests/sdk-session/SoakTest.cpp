// Many sessions streaming at once on the library's two I/O threads.

#include "SessionSupport.h"

#include <memory>

using namespace session_test;

TEST(Soak, TwoHundredSessionsStreamAtOnce)
{
    constexpr int k_sessions = 200;
    constexpr size_t k_frames = 8;
    CameraSim::DeviceConfig config;
    config.frame_interval_ms = 100; // 2,000 frames a second in all
    Rig rig(2, true, config);
    rig.camera.setRecording(false);

    // Closes what it opened on every way out of the test, a failed
    // assertion too, so no frame reaches a log that is gone.
    struct One {
        pu_proxy_t* session = nullptr;
        real_time_video_command_t* video = nullptr;
        FrameLog log;
        OpenAnswer<PROTO_OPEN_RTV_RESP_> open;
        ~One()
        {
            if (video) {
                video->close();
                video->release();
            }
            if (session)
                Rig::end(session);
        }
    };
    std::vector<std::unique_ptr<One>> all;
    session_timing_t t; // the library's own limits
    for (int i = 0; i < k_sessions; ++i) {
        auto one = std::make_unique<One>();
        one->session = rig.session(t);
        one->video = one->session->open_real_time_video({i % 2, 1, 1}, {}, one->log.callback());
        one->video->request_open(one->open.callback(), true);
        all.push_back(std::move(one));
    }
    for (auto& one : all) {
        ASSERT_TRUE(one->open.wait(60000));
        EXPECT_EQ(0, one->open.error());
    }
    // Bounded: every session gets its frames within the minute.
    ASSERT_TRUE(wait_until(
        [&] {
            for (auto& one : all)
                if (one->log.frames() < k_frames)
                    return false;
            return true;
        },
        60000));
    for (auto& one : all) {
        EXPECT_TRUE(one->log.errors().empty());
        UnsignedAnswer stop;
        one->video->request_close(stop.callback());
        ASSERT_TRUE(stop.wait());
        EXPECT_EQ(0u, stop.value());
        one.reset();
    }
    EXPECT_TRUE(wait_until([&] { return rig.camera.activeStreams() == 0; }));
}
