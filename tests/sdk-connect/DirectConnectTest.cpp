// The direct path: two addresses at once, the first success delivered.

#include "ConnectTestSupport.h"

#include "device/connect_errors.h"
#include "device/direct_connect_t.h"
#include "peers/CameraSim.h"

#include <gtest/gtest.h>

using namespace connect_test;

namespace {

// Each run sets one direct_connect_t going against simulated cameras or dead ports, and its report
// arrives later in rec. The tests wait for that report and then for a quiet spell, which shows
// that no second one follows.
struct DirectConnectTest : ::testing::Test {
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(camera.start());
        ASSERT_TRUE(other.start());
    }
    void run(const char* a1, uint16_t p1, const char* a2, uint16_t p2, int connect_ms = 10000)
    {
        direct_connect_t* d = mem_create_object<direct_connect_t>();
        d->set_connect_timeout(connect_ms);
        d->connect(a1, p1, a2, p2, rec.path());
        // The creator's reference goes while the connects may still be pending; the pending
        // attempt has to keep the object alive until it has reported.
        d->release();
    }
    peers::CameraSim camera;
    peers::CameraSim other;
    recorder_t rec;
};

} // namespace

TEST_F(DirectConnectTest, FirstSuccessIsDeliveredTheOtherClosed)
{
    run("127.0.0.1", camera.port(), "127.0.0.1", other.port());
    ASSERT_TRUE(rec.wait(1));
    EXPECT_TRUE(rec.quiet(1));
    result_t r = rec.at(0);
    EXPECT_EQ(0, r.error);
    EXPECT_TRUE(r.socket);
    EXPECT_EQ(1, r.type);
    EXPECT_EQ(1, r.version); // still to be authenticated
    // Both connected; the one not delivered is closed.
    ASSERT_TRUE(camera.waitConnections(1));
    ASSERT_TRUE(other.waitConnections(1));
    bool camera_closed = false, other_closed = false;
    // Which camera wins is not fixed, so both are polled in turn until one is seen closed, for at
    // most 200 rounds.
    for (int i = 0; i < 200 && !camera_closed && !other_closed; ++i) {
        camera_closed = camera.waitClosedByClient(0, 25);
        other_closed = other.waitClosedByClient(0, 25);
    }
    // Exactly one may be closed: both would mean the delivered socket was shut too, neither that
    // the loser was left open.
    EXPECT_NE(camera_closed, other_closed);
}

TEST_F(DirectConnectTest, OneFailureBesideASuccessIsNotReported)
{
    run("127.0.0.1", closed_port(), "127.0.0.1", camera.port());
    ASSERT_TRUE(rec.wait(1));
    EXPECT_TRUE(rec.quiet(1));
    EXPECT_EQ(0, rec.at(0).error);
    EXPECT_TRUE(rec.at(0).socket);
}

TEST_F(DirectConnectTest, FailuresReportOnceWithTheLastCode)
{
    unanswered_port_t nowhere;
    // Refused at once, then the other runs out of time: the last code.
    run("127.0.0.1", closed_port(), "127.0.0.1", nowhere.port(), 150);
    ASSERT_TRUE(rec.wait(1));
    EXPECT_TRUE(rec.quiet(1));
    EXPECT_EQ(k_err_connect_timeout, rec.at(0).error);
    EXPECT_FALSE(rec.at(0).socket);
    EXPECT_EQ(1, rec.at(0).type);
}

TEST_F(DirectConnectTest, OnlySecondAddressAndNone)
{
    run("", 0, "127.0.0.1", closed_port());
    ASSERT_TRUE(rec.wait(1));
    EXPECT_EQ(ECONNREFUSED, rec.at(0).error);
    EXPECT_TRUE(rec.quiet(1));

    recorder_t none;
    direct_connect_t* d = mem_create_object<direct_connect_t>();
    // With both hosts empty there is nothing to try, and the callback is not called at all, even
    // though the ports are nonzero.
    d->connect("", 1, "", 2, none.path());
    d->release();
    EXPECT_TRUE(none.quiet(0, 100));
}
