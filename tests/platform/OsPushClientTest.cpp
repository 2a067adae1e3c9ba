// The push client's connection against the push peer, without the app: what
// it reads reaches the run loop whole and in order through a hand-over that
// stays within its bounds, and a connection closed while its reader waits
// for the app ends at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/Json.h"
#include "os/NotificationCenter.h"
#include "os/PushClient.h"
#include "os/RunLoop.h"
#include "peers/PushServer.h"
#include "testsupport/PrivateNetwork.h"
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

// The app holds the connection back: the run loop takes what was handed
// over and nothing more comes (the server holds the rest, its sender waits);
// let go, the rest arrives whole and in order.
TEST_F(PushClientTest, HeldBackTheClientTakesNothingMoreUntilLetGo) {
    constexpr int kBurst = 40000;  // 8 MB: more than the sockets' buffers hold
    PushClient& client = PushClient::shared();
    client.holdBack(true);
    EXPECT_TRUE(client.isHeldBack());
    sendBurst(kBurst, 200);
    ASSERT_TRUE(readerWaits());
    auto& loop = os::RunLoop::main();
    loop.drain();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(client.traffic().received, 0u);
    // The server's sender fills the sockets' buffers, then waits.
    for (int i = 0; i < 20000 && server.traffic().waiting == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(server.traffic().waiting, 1u);
    EXPECT_TRUE(got.empty());

    client.holdBack(false);
    ASSERT_TRUE(loop.runUntil([&] { return got.size() >= 1000; }, 120));
    client.holdBack(true);
    // What was handed over before the hold still arrives; then nothing.
    ASSERT_TRUE(loop.runUntil([&] { return client.traffic().queued == 0 && client.traffic().heldBack > 1; }, 120));
    loop.drain();
    const std::size_t taken = got.size();
    EXPECT_LT(taken, static_cast<std::size_t>(kBurst));
    EXPECT_EQ(client.traffic().received, taken);

    client.holdBack(false);
    ASSERT_TRUE(loop.runUntil([&] { return got.size() == kBurst; }, 120));
    sender.join();
    EXPECT_EQ(reached, 1);
    for (int i = 0; i < kBurst; ++i) ASSERT_EQ(got[i], i);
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

// The client's end of its connection to the server on `port`, found among
// the process's open sockets by the address of its peer; -1 when none.
int clientSocketTo(uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
        if (ntohs(peer.sin_port) == port && peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) return fd;
    }
    return -1;
}

int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    return ::getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
}

// Waits in real time (the system's TCP timers run on it) for at most 60 s.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 6000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// The push connection carries TCP keep-alive: by default a silent server is
// found dead within a minute; the timers are the client's to set.
TEST_F(PushClientTest, TheConnectionCarriesKeepAliveThatFindsASilentServerDeadWithinAMinute) {
    const int fd = clientSocketTo(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), interval = intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL),
              count = intOption(fd, IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_EQ(idle, PushClient::KeepAlive{}.idleSeconds);
    EXPECT_EQ(interval, PushClient::KeepAlive{}.intervalSeconds);
    EXPECT_EQ(count, PushClient::KeepAlive{}.count);
    EXPECT_GT(idle, 0);
    EXPECT_GT(count, 0);
    EXPECT_LE(idle + interval * count, 60);

    PushClient& client = PushClient::shared();
    client.setKeepAlive({5, 2, 4});
    client.setupWithOption(nullptr);  // a new connection, with the timers set
    ASSERT_TRUE(server.waitClients(1));
    ASSERT_TRUE(waitFor([&] { return server.hellos() == 2 && client.isConnected(); }));
    const int again = clientSocketTo(server.port());
    ASSERT_GE(again, 0);
    EXPECT_EQ(intOption(again, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(again, IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(intOption(again, IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(intOption(again, IPPROTO_TCP, TCP_KEEPCNT), 4);
}

// The server's machine drops off the network without a word (here: the
// only interface of a private network goes down under an open connection).
// The system's keep-alive finds the connection dead, the client says so and
// connects again once the server can be reached, and a message sent then
// arrives.
TEST(PushClientKeepAliveTest, AServerThatVanishesWithoutClosingIsFoundDeadAndConnectedAgain) {
    std::string why;
    bool ran = false;
    const bool made = testsupport::inPrivateNetwork(
        [&] {
            ran = true;
            PushClient& client = PushClient::shared();
            client.reset();
            peers::PushServer server;
            ASSERT_TRUE(server.start());
            client.setServerAddress(server.address());
            client.setKeepAlive({1, 1, 2});  // the system's smallest timers: dead after about 3 s of silence
            client.setReconnectInterval(0.05);
            client.setupWithOption(nullptr);
            ASSERT_TRUE(server.waitClients(1));
            ASSERT_TRUE(waitFor([&] { return client.isConnected(); }));

            ASSERT_EQ(std::system("ip link set lo down"), 0);
            EXPECT_TRUE(waitFor([&] { return !client.isConnected(); })) << "the dead connection was not noticed";
            ASSERT_EQ(std::system("ip link set lo up"), 0);
            EXPECT_TRUE(waitFor([&] { return server.hellos() == 2 && client.isConnected(); }));

            const std::size_t before = client.traffic().received;
            EXPECT_GE(server.send(nlohmann::json{{"n", 1}}), 1);
            EXPECT_TRUE(waitFor([&] { return client.traffic().received == before + 1; }));
            // The app heard of the loss, and gets the message.
            int closed = 0;
            std::vector<nlohmann::json> got;
            auto& centre = os::NotificationCenter::defaultCenter();
            centre.addObserver(&closed, PushClient::kNetworkDidCloseNotification,
                               [&](const os::Notification&) { ++closed; });
            centre.addObserver(&got, PushClient::kNetworkDidReceiveMessageNotification,
                               [&](const os::Notification& note) { got.push_back(note.userInfo); });
            os::RunLoop::main().drain();
            centre.removeObserver(&closed);
            centre.removeObserver(&got);
            EXPECT_EQ(closed, 1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], (nlohmann::json{{"n", 1}}));
            client.reset();
        },
        &why);
    if (!made) GTEST_SKIP() << "needs a private network namespace: " << why;
    EXPECT_TRUE(ran);
}

}  // namespace
