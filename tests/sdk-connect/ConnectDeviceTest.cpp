// The single-path manager of connect mode 0: a direct try, then a NAT try
// (which fails at once: no NAT module is registered here).

#include "ConnectTestSupport.h"

#include "device/connect_device_t.h"
#include "device/connect_errors.h"
#include "device/nat_connect_t.h"
#include "peers/CameraSim.h"

#include <gtest/gtest.h>

using namespace connect_test;

namespace {

struct ConnectDeviceTest : ::testing::Test {
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(camera.start());
    }
    // Starts one connect and drops the creator's hold at once: the pending
    // try keeps the manager alive until it reports.
    void run(uint16_t port, int policy, int try_ms = 20000)
    {
        connect_info_t info;
        set_addr(info, 0, port);
        set_addr(info, 2, closed_port());
        info.policy = static_cast<ZQConnectPolicy>(policy);
        connect_manager_t* m = connect_manager_create(0);
        ASSERT_NE(nullptr, m);
        connect_timing_t timing;
        timing.single_try_ms = try_ms;
        m->set_timing(timing);
        m->set_connect_info(info);
        EXPECT_EQ(0, m->get_should_ret());
        m->connect(rec.single(), nullptr, true, true, true);
        connect_manager_release(m, 0);
    }
    peers::CameraSim camera;
    recorder_t rec;
};

} // namespace

TEST_F(ConnectDeviceTest, DirectTryDeliversOrReportsItsError)
{
    run(camera.port(), 1);
    ASSERT_TRUE(rec.wait(1));
    EXPECT_EQ(0, rec.at(0).error);
    EXPECT_TRUE(rec.at(0).socket);
    EXPECT_EQ(0, rec.at(0).type);
    EXPECT_TRUE(rec.quiet(1));
}

TEST_F(ConnectDeviceTest, RefusedDirectIsNotRetried)
{
    run(closed_port(), 1);
    ASSERT_TRUE(rec.wait(1));
    EXPECT_EQ(ECONNREFUSED, rec.at(0).error);
    EXPECT_FALSE(rec.at(0).socket);
    EXPECT_TRUE(rec.quiet(1));
}

TEST_F(ConnectDeviceTest, TimeOutSequencesByPolicy)
{
    unanswered_port_t nowhere;
    struct row {
        int policy;
        int error;
    } rows[] = {
        {1024, k_err_connect_timeout},  // no NAT try for 0, 512, 1024
        {0, k_err_connect_timeout},
        {1, k_err_nat_failed},          // NAT try after the direct time-out: no NAT server
        {6, k_err_nat_failed},          // NAT alone
        {7, k_err_nat_failed},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.policy);
        recorder_t one;
        connect_info_t info;
        set_addr(info, 0, nowhere.port());
        set_addr(info, 2, closed_port());
        info.policy = static_cast<ZQConnectPolicy>(r.policy);
        connect_manager_t* m = connect_manager_create(0);
        connect_timing_t timing;
        timing.single_try_ms = 150;
        m->set_timing(timing);
        m->set_connect_info(info);
        m->connect(one.single(), nullptr, true, true, true);
        connect_manager_release(m, 0);
        ASSERT_TRUE(one.wait(1));
        EXPECT_TRUE(one.quiet(1, 300));
        EXPECT_EQ(r.error, one.at(0).error);
        EXPECT_FALSE(one.at(0).socket);
    }
}
