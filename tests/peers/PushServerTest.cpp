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

// A connection is closed once it has been silent for the time-out, each
// timed from the last it said: an app that says PING stays, one that said
// HELLO and then nothing goes as a connection that said nothing does. The
// test drives the server's clock.
TEST(PushServerTest, ConnectionsSilentPastTheTimeOutAreClosedHelloIncluded) {
    PushServer server;
    std::atomic<double> now{1000.0};
    server.setClock([&now] { return now.load(); });
    server.setIdleTimeout(5.0);
    ASSERT_TRUE(server.start());
    const int app = connectApp(server.port());
    ASSERT_GE(app, 0);
    ASSERT_TRUE(server.waitClients(1));
    const int mute = connectApp(server.port());  // says HELLO, then nothing
    ASSERT_GE(mute, 0);
    ASSERT_TRUE(server.waitClients(2));
    std::vector<int> silent;
    for (int i = 0; i < 10; ++i) silent.push_back(connectSilent(server.port()));
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == 12; }));

    // The app says it is there; a newcomer comes.
    auto ping = [&](double at) {
        const std::size_t before = server.traffic().connections;
        now = at;
        ASSERT_TRUE(os::LineSocket::sendAll(app, "PING\n"));
        // Read by the server once it has looked (a poke after the bytes are there).
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        server.poke();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(server.traffic().connections, before);
    };
    ping(1004.0);
    const int late = connectSilent(server.port());  // connected at 1004
    silent.push_back(late);
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == 13; }));

    now = 1005.5;
    server.poke();
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == 2; }));
    EXPECT_EQ(server.traffic().idleClosed, 11u);
    EXPECT_EQ(server.clients(), 1u);  // the one that said nothing after HELLO is gone

    ping(1008.0);
    now = 1009.5;
    server.poke();
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == 1; }));
    EXPECT_EQ(server.traffic().idleClosed, 12u);
    EXPECT_EQ(server.traffic().evicted, 0u);
    EXPECT_EQ(server.clients(), 1u);
    // The server closed them: each silent end reads the close.
    silent.push_back(mute);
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

// As many apps as the server serves say HELLO and then nothing: once they
// have been silent half the time-out a sender takes the place of the one
// silent longest, and an app that says PING is not the one closed.
TEST(PushServerTest, AppsThatSayNothingMakeRoomForASender) {
    PushServer server;
    std::atomic<double> now{1000.0};
    server.setClock([&now] { return now.load(); });
    server.setIdleTimeout(30.0);
    ASSERT_TRUE(server.start());
    const int live = connectApp(server.port());
    ASSERT_GE(live, 0);
    std::vector<int> mute;
    for (std::size_t i = 1; i < PushServer::kMaxConnections; ++i) mute.push_back(connectApp(server.port()));
    ASSERT_TRUE(server.waitClients(PushServer::kMaxConnections));
    now = 1016.0;
    ASSERT_TRUE(os::LineSocket::sendAll(live, "PING\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.poke();
    std::string error;
    EXPECT_EQ(PushServer::sendTo(server.address(), PushServer::demoFireAlarm("t"), &error),
              static_cast<int>(PushServer::kMaxConnections) - 1)
        << error;
    EXPECT_EQ(nextWhereflag(live), "0");
    EXPECT_EQ(server.traffic().evicted, 1u);
    for (int fd : mute) ::close(fd);
    ::close(live);
    server.stop();
}

// An app that reads nothing holds back only what is sent to it: another
// app gets every alarm at once, in order, while the first one's queue is
// full and its senders wait; when it reads again it gets them all too.
TEST(PushServerTest, AnAppThatReadsNothingHoldsBackOnlyWhatIsSentToIt) {
    PushServer server;
    ASSERT_TRUE(server.start());
    const int slow = connectApp(server.port());
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(server.waitClients(1));
    const int quick = connectApp(server.port());
    ASSERT_GE(quick, 0);
    ASSERT_TRUE(server.waitClients(2));

    constexpr int kAlarms = 400;  // 2 KB each: far more than the slow one's queue and socket buffers
    const std::string padding(2000, 'x');
    std::atomic<int> answered{0}, failures{0};
    std::thread sender([&] {
        for (int i = 0; i < kAlarms; ++i) {
            if (PushServer::sendTo(server.address(), PushServer::message("火警", padding, std::to_string(i), "0", "t")) != 2)
                ++failures;
            ++answered;
        }
    });
    auto readIds = [](int fd, int n, std::vector<int>& ids, std::atomic<int>& count) {
        std::string pending, line;
        while (static_cast<int>(ids.size()) < n && os::LineSocket::readLine(fd, pending, line, 64 * 1024)) {
            auto info = os::Json::parse(line);
            ids.push_back(info && info->is_object() ? std::stoi((*info)["extras"].value("fireno", "-1")) : -1);
            ++count;
        }
    };
    // The quick app reads all along while the slow one's queue fills.
    std::vector<int> quickIds, slowIds;
    std::atomic<int> quickCount{0}, slowCount{0};
    std::thread quickReader([&] { readIds(quick, kAlarms, quickIds, quickCount); });
    ASSERT_TRUE(waitFor([&] { return server.traffic().waiting == 1; }));
    const int held = answered.load();
    // The held alarm has reached the quick app already.
    ASSERT_TRUE(waitFor([&] { return quickCount.load() == held + 1; }));
    EXPECT_LT(held, kAlarms - 1);
    EXPECT_LE(server.traffic().queuedBytes, PushServer::kMaxQueuedBytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answered.load(), held);
    EXPECT_EQ(quickCount.load(), held + 1);

    // The slow one reads: every alarm comes to both, in order.
    std::thread slowReader([&] { readIds(slow, kAlarms, slowIds, slowCount); });
    slowReader.join();
    quickReader.join();
    sender.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(static_cast<int>(slowIds.size()), kAlarms);
    ASSERT_EQ(static_cast<int>(quickIds.size()), kAlarms);
    for (int i = 0; i < kAlarms; ++i) {
        ASSERT_EQ(slowIds[i], i);
        ASSERT_EQ(quickIds[i], i);
    }
    EXPECT_LE(server.traffic().peakQueuedBytes, PushServer::kMaxQueuedBytes);
    ::close(slow);
    ::close(quick);
    server.stop();
}

// A sender's line may come slowly within the time-out, and one half sent is
// not cut to make room for silent newcomers; a line not whole by the
// time-out is. The test drives the server's clock.
TEST(PushServerTest, ASendersLineMayTakeItsTimeWithinTheTimeOut) {
    PushServer server;
    std::atomic<double> now{1000.0};
    server.setClock([&now] { return now.load(); });
    server.setIdleTimeout(5.0);
    ASSERT_TRUE(server.start());
    const int app = connectApp(server.port());
    ASSERT_GE(app, 0);
    ASSERT_TRUE(server.waitClients(1));

    const std::string line = "SEND " + os::Json::dump(PushServer::demoFireAlarm("t")) + "\n";
    const int slowSender = connectSilent(server.port());
    const int tooSlow = connectSilent(server.port());
    ASSERT_TRUE(os::LineSocket::sendAll(slowSender, line.substr(0, 10)));
    ASSERT_TRUE(os::LineSocket::sendAll(tooSlow, line.substr(0, 10)));
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == 3; }));
    // Newcomers crowd the server: the half-sent ones are not cut for them.
    std::vector<int> silent;
    for (std::size_t i = 0; i < PushServer::kMaxConnections + 20; ++i) silent.push_back(connectSilent(server.port()));
    ASSERT_TRUE(waitFor([&] { return server.traffic().evicted >= 20; }));

    now = 1004.0;
    server.poke();
    ASSERT_TRUE(os::LineSocket::sendAll(slowSender, line.substr(10, 20)));
    now = 1004.9;
    ASSERT_TRUE(os::LineSocket::sendAll(slowSender, line.substr(30)));
    std::string pending, answer;
    ASSERT_TRUE(os::LineSocket::readLine(slowSender, pending, answer, 1024));
    EXPECT_EQ(answer, "OK 1");
    EXPECT_EQ(nextWhereflag(app), "0");

    now = 1005.5;
    server.poke();
    char b;
    EXPECT_EQ(::read(tooSlow, &b, 1), 0);  // closed: its line did not come whole in time
    for (int fd : silent) ::close(fd);
    ::close(slowSender);
    ::close(tooSlow);
    ::close(app);
    server.stop();
}

}  // namespace
