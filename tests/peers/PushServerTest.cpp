// The push peer the demo and the tests run: one thread for every
// connection, and a bounded queue that holds senders back while an app
// reads no more.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/Json.h"
#include "os/LineSocket.h"
#include "peers/PushServer.h"

namespace {

using peers::PushServer;

// The process's threads of that name.
int threadsNamed(const std::string& name) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++n;
    }
    return n;
}

// Waits (in real time) for another thread's progress.
bool waitFor(const std::function<bool()>& cond, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An app with a small receive buffer, so that what it does not read stays
// with the server.
int connectApp(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !os::LineSocket::sendAll(fd, "HELLO slow-app\n")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Senders on four threads, and one in the server's own process, while the
// app reads nothing: each is held back once the queue is full, the queue
// stays within its bound, and one thread serves them all. When the app
// reads again every message arrives once, each sender's in its order.
TEST(PushServerTest, AnAppThatReadsNoMoreHoldsTheSendersBackAndLosesNothing) {
    PushServer server;
    ASSERT_TRUE(server.start());
    const int app = connectApp(server.port());
    ASSERT_GE(app, 0);
    ASSERT_TRUE(server.waitClients(1));

    constexpr int kSenders = 4, kEach = 150;  // 2 KB each: far more than the queue and the socket buffers
    const std::string padding(2000, 'x');
    std::atomic<int> answered{0}, failures{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                const std::string id = std::to_string(s) + "-" + std::to_string(i);
                if (PushServer::sendTo(server.address(), PushServer::message("火警", padding, id, "0", "t")) != 1)
                    ++failures;
                ++answered;
            }
        });
    // Nothing read: each sender ends up held.
    ASSERT_TRUE(waitFor([&] { return server.traffic().waiting == kSenders; }));
    std::atomic<int> ownReached{-1};
    std::thread own([&] { ownReached = server.send(PushServer::message("故障", "末条", "own", "1", "t")); });
    ASSERT_TRUE(waitFor([&] { return server.traffic().waiting == kSenders + 1; }));
    PushServer::Traffic held = server.traffic();
    EXPECT_LT(answered.load(), kSenders * kEach);
    EXPECT_LE(held.queuedBytes, PushServer::kMaxQueuedBytes);
    EXPECT_GT(held.queuedBytes, PushServer::kMaxQueuedBytes / 2);
    EXPECT_LE(held.connections, 1u + kSenders);  // the app and at most one of each sender
    EXPECT_EQ(threadsNamed("push-server"), 1);

    // The app reads again: everything arrives, each sender's messages in order.
    std::map<std::string, int> next;  // sender -> the next number it sent
    std::string pending, line;
    int lines = 0;
    bool ownSeen = false;
    while (lines < kSenders * kEach + 1 && os::LineSocket::readLine(app, pending, line, 64 * 1024)) {
        ++lines;
        auto info = os::Json::parse(line);
        ASSERT_TRUE(info && info->is_object()) << line;
        const std::string id = (*info)["extras"].value("fireno", "");
        if (id == "own") {
            ownSeen = true;
            continue;
        }
        const auto dash = id.find('-');
        ASSERT_NE(dash, std::string::npos) << id;
        EXPECT_EQ(std::stoi(id.substr(dash + 1)), next[id.substr(0, dash)]++) << id;
    }
    EXPECT_EQ(lines, kSenders * kEach + 1);
    EXPECT_TRUE(ownSeen);
    for (auto& t : senders) t.join();
    own.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ownReached.load(), 1);
    for (int s = 0; s < kSenders; ++s) EXPECT_EQ(next[std::to_string(s)], kEach);

    ASSERT_TRUE(waitFor([&] { return server.traffic().queuedBytes == 0 && server.traffic().connections == 1; }));
    const PushServer::Traffic after = server.traffic();
    EXPECT_EQ(after.lines, static_cast<std::size_t>(kSenders * kEach + 1));
    EXPECT_LE(after.peakQueuedBytes, PushServer::kMaxQueuedBytes);
    EXPECT_EQ(threadsNamed("push-server"), 1);
    ::close(app);
    server.stop();
    EXPECT_EQ(threadsNamed("push-server"), 0);
}

// A sender held back when the server stops is let go with an error; one in
// the server's process returns.
TEST(PushServerTest, StoppingLetsHeldSendersGo) {
    PushServer server;
    ASSERT_TRUE(server.start());
    const int app = connectApp(server.port());
    ASSERT_GE(app, 0);
    ASSERT_TRUE(server.waitClients(1));
    std::string error;
    std::thread sender([&] {
        const std::string big(PushServer::kMaxQueuedBytes / 8, 'y');
        while (PushServer::sendTo(server.address(), PushServer::message("火警", big, "F", "0", "t"), &error) == 1) {
        }
    });
    std::atomic<bool> ownDone{false};
    ASSERT_TRUE(waitFor([&] { return server.traffic().waiting == 1; }));
    std::thread own([&] {
        server.send(PushServer::message("故障", "末条", "own", "1", "t"));
        ownDone = true;
    });
    ASSERT_TRUE(waitFor([&] { return server.traffic().waiting == 2; }));
    server.stop();
    sender.join();
    own.join();
    EXPECT_TRUE(ownDone);
    EXPECT_FALSE(error.empty());
    ::close(app);
}

// A connection to the server that says nothing.
int connectSilent(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The whereflag of the next line the app reads ("" when none comes).
std::string nextWhereflag(int app) {
    std::string pending, line;
    if (!os::LineSocket::readLine(app, pending, line, 64 * 1024)) return "";
    auto info = os::Json::parse(line);
    return info && info->is_object() ? (*info)["extras"].value("whereflag", "") : "";
}

// More silent connections than the server serves at once: each newcomer
// takes the place of the one silent longest, so a sender is answered, its
// message reaches the app, and an app that reconnects is served; the apps
// that said hello are never the ones closed.
TEST(PushServerTest, SilentConnectionsNeverLockOutASenderOrAnApp) {
    PushServer server;
    ASSERT_TRUE(server.start());
    const int app = connectApp(server.port());
    ASSERT_GE(app, 0);
    ASSERT_TRUE(server.waitClients(1));

    std::vector<int> silent;
    for (std::size_t i = 0; i < PushServer::kMaxConnections + 44; ++i) {
        const int fd = connectSilent(server.port());
        ASSERT_GE(fd, 0) << i;
        silent.push_back(fd);
    }
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == PushServer::kMaxConnections; }));

    std::string error;
    EXPECT_EQ(PushServer::sendTo(server.address(), PushServer::demoFireAlarm("t"), &error), 1) << error;
    EXPECT_EQ(nextWhereflag(app), "0");
    EXPECT_EQ(server.clients(), 1u);

    // The app reconnects while the silent ones still crowd the server.
    ::close(app);
    ASSERT_TRUE(waitFor([&] { return server.clients() == 0; }));
    const int again = connectApp(server.port());
    ASSERT_GE(again, 0);
    ASSERT_TRUE(server.waitClients(1));
    EXPECT_EQ(PushServer::sendTo(server.address(), PushServer::demoFault("t"), &error), 1) << error;
    EXPECT_EQ(nextWhereflag(again), "1");

    const PushServer::Traffic t = server.traffic();
    EXPECT_LE(t.connections, PushServer::kMaxConnections);
    EXPECT_GE(t.evicted, 44u);
    EXPECT_EQ(t.evicted, t.idleClosed);
    for (int fd : silent) ::close(fd);
    ::close(again);
    server.stop();
}

// Silent connections are closed once they have said nothing for the
// time-out, each timed from its own connect; apps that said hello stay.
// The test drives the server's clock.
TEST(PushServerTest, ConnectionsSilentPastTheTimeOutAreClosed) {
    PushServer server;
    std::atomic<double> now{1000.0};
    server.setClock([&now] { return now.load(); });
    server.setIdleTimeout(5.0);
    ASSERT_TRUE(server.start());
    const int app = connectApp(server.port());
    ASSERT_GE(app, 0);
    ASSERT_TRUE(server.waitClients(1));
    std::vector<int> silent;
    for (int i = 0; i < 10; ++i) silent.push_back(connectSilent(server.port()));
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == 11; }));

    now = 1004.0;
    server.poke();
    const int late = connectSilent(server.port());  // connected at 1004
    silent.push_back(late);
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == 12; }));

    now = 1005.5;
    server.poke();
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == 2; }));
    EXPECT_EQ(server.traffic().idleClosed, 10u);
    EXPECT_EQ(server.clients(), 1u);

    now = 1009.5;
    server.poke();
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == 1; }));
    EXPECT_EQ(server.traffic().idleClosed, 11u);
    EXPECT_EQ(server.traffic().evicted, 0u);
    // The server closed them: each silent end reads the close.
    for (int fd : silent) {
        char b;
        EXPECT_EQ(::read(fd, &b, 1), 0);
        ::close(fd);
    }
    std::string error;
    EXPECT_EQ(PushServer::sendTo(server.address(), PushServer::demoFireAlarm("t"), &error), 1) << error;
    EXPECT_EQ(nextWhereflag(app), "0");
    ::close(app);
    server.stop();
}

}  // namespace
