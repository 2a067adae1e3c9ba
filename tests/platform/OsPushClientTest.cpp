// The push client's connection against the push peer, without the app: what
// it reads reaches the run loop whole and in order through a hand-over that
// stays within its bounds, and a connection closed while its reader waits
// for the app ends at once.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/Json.h"
#include "os/NotificationCenter.h"
#include "os/PushClient.h"
#include "os/RunLoop.h"
#include "peers/PushServer.h"
#include "testsupport/TestHome.h"

namespace {

using os::PushClient;

class PushClientTest : public testsupport::HomeTest {
protected:
    PushClientTest() {
        PushClient::shared().reset();
        EXPECT_TRUE(server.start());
        PushClient::shared().setServerAddress(server.address());
        PushClient::shared().setupWithOption(nullptr);
        EXPECT_TRUE(server.waitClients(1));
        os::NotificationCenter::defaultCenter().addObserver(
            this, PushClient::kNetworkDidReceiveMessageNotification,
            [this](const os::Notification& note) { got.push_back(os::Json::value(note.userInfo, "n")); });
    }
    ~PushClientTest() override {
        PushClient::shared().reset();
        if (sender.joinable()) sender.join();
        os::NotificationCenter::defaultCenter().removeObserver(this);
    }

    // Messages {"n": 0} … {"n": count - 1} (with `pad` bytes more each),
    // written at once on a thread of the test's: the write waits while the
    // client reads no more.
    void sendBurst(int count, std::size_t pad = 0) {
        std::string block, padding = pad ? ",\"p\":\"" + std::string(pad, 'p') + "\"" : "";
        for (int i = 0; i < count; ++i) block += "{\"n\":" + std::to_string(i) + padding + "}\n";
        sender = std::thread([this, block = std::move(block)] { reached = server.sendBlock(block); });
    }
    // The reader runs on its own thread: waited for in real time, nothing pumped.
    static bool readerWaits() {
        for (int i = 0; i < 20000; ++i) {
            if (PushClient::shared().traffic().heldBack > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    peers::PushServer server;
    std::vector<nlohmann::json> got;
    std::thread sender;
    std::atomic<int> reached{-1};
};

TEST_F(PushClientTest, ABurstReachesTheRunLoopWholeAndInOrderThroughABoundedHandOver) {
    constexpr int kBurst = 100000;
    sendBurst(kBurst);
    ASSERT_TRUE(readerWaits());
    EXPECT_EQ(PushClient::shared().traffic().received, PushClient::kMaxQueuedMessages);
    EXPECT_TRUE(got.empty());

    ASSERT_TRUE(os::RunLoop::main().runUntil([&] { return got.size() == kBurst; }, 120));
    sender.join();
    EXPECT_EQ(reached, 1);
    for (int i = 0; i < kBurst; ++i) ASSERT_EQ(got[i], i);
    const PushClient::Traffic t = PushClient::shared().traffic();
    EXPECT_EQ(t.received, static_cast<std::size_t>(kBurst));
    EXPECT_EQ(t.refused, 0u);
    EXPECT_EQ(t.queued, 0u);
    EXPECT_EQ(t.queuedBytes, 0u);
    EXPECT_LE(t.peakQueued, PushClient::kMaxQueuedMessages);
    EXPECT_LE(t.peakQueuedBytes, PushClient::kMaxQueuedBytes);
}

TEST_F(PushClientTest, ClosingTheConnectionWhileItsReaderWaitsEndsItAndKeepsWhatWasHandedOver) {
    sendBurst(150000, 100);  // 16 MB: far more than the sockets' buffers hold
    ASSERT_TRUE(readerWaits());
    PushClient::shared().disconnect();  // returns: the waiting reader lets go
    EXPECT_FALSE(PushClient::shared().isConnected());
    sender.join();  // the server's write ends with the connection
    EXPECT_EQ(reached, 0);

    os::RunLoop::main().drain();
    ASSERT_EQ(got.size(), PushClient::kMaxQueuedMessages);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i);
    EXPECT_EQ(PushClient::shared().traffic().queued, 0u);
}

}  // namespace
