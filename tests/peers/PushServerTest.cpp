// The push peer the demo and the tests run: one thread for every
// connection, and a bounded queue that holds senders back while an app
// reads no more.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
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

// Waits for another thread's progress; the 30 s only guard a failure.
bool waitFor(const std::function<bool()>& cond, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The test's threads, ended on every path: at the end, or when an
// assertion returns early, `release` lets them go (it stops the server),
// then each is joined. So a failure reads as a failure.
class Threads {
public:
    explicit Threads(std::function<void()> release) : release_(std::move(release)) {}
    ~Threads() {
        release_();
        join();
    }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    template <class F>
    void run(F&& f) {
        threads_.emplace_back(std::forward<F>(f));
    }
    void join() {
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    std::function<void()> release_;
    std::vector<std::thread> threads_;
};

// Sockets the test opened, closed on every path.
struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    int add(int fd) {
        fds.push_back(fd);
        return fd;
    }
};

// The server's clock, in the test's hands: nothing times out unless the
// test moves it and pokes the server.
struct TestClock {
    std::atomic<double> now{1000.0};
    explicit TestClock(PushServer& server) {
        server.setClock([this] { return now.load(); });
    }
    void set(PushServer& server, double t) {
        now = t;
        server.poke();
    }
};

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
    TestClock clock(server);
    ASSERT_TRUE(server.start());
    Sockets sockets;
    const int app = sockets.add(connectApp(server.port()));
    ASSERT_GE(app, 0);
    ASSERT_TRUE(server.waitClients(1));
    Threads threads([&] { server.stop(); });

    constexpr int kSenders = 4, kEach = 150;  // 2 KB each: far more than the queue and the socket buffers
    const std::string padding(2000, 'x');
    std::atomic<int> answered{0}, failures{0};
    for (int s = 0; s < kSenders; ++s)
        threads.run([&, s] {
            for (int i = 0; i < kEach; ++i) {
                const std::string id = std::to_string(s) + "-" + std::to_string(i);
                if (PushServer::sendTo(server.address(), PushServer::message("火警", padding, id, "0", "t")) != 1)
                    ++failures;
                ++answered;
            }
        });
    // Nothing read: each sender ends up held, and so does a send in the
    // server's process (for room, or to be written).
    ASSERT_TRUE(waitFor([&] { return server.traffic().waiting == kSenders; }));
    std::atomic<int> ownReached{-1};
    threads.run([&] { ownReached = server.send(PushServer::message("故障", "末条", "own", "1", "t")); });
    PushServer::Traffic held;
    ASSERT_TRUE(waitFor([&] {
        held = server.traffic();
        return held.waiting == kSenders + 1;
    }));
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
    threads.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ownReached.load(), 1);
    for (int s = 0; s < kSenders; ++s) EXPECT_EQ(next[std::to_string(s)], kEach);

    ASSERT_TRUE(waitFor([&] { return server.traffic().queuedBytes == 0 && server.traffic().connections == 1; }));
    const PushServer::Traffic after = server.traffic();
    EXPECT_EQ(after.lines, static_cast<std::size_t>(kSenders * kEach + 1));
    EXPECT_LE(after.peakQueuedBytes, PushServer::kMaxQueuedBytes);
    EXPECT_EQ(threadsNamed("push-server"), 1);
    server.stop();
    EXPECT_EQ(threadsNamed("push-server"), 0);
}

// A sender held back when the server stops is let go with an error; one in
// the server's process returns.
TEST(PushServerTest, StoppingLetsHeldSendersGo) {
    PushServer server;
    TestClock clock(server);
    ASSERT_TRUE(server.start());
    Sockets sockets;
    const int app = sockets.add(connectApp(server.port()));
    ASSERT_GE(app, 0);
    ASSERT_TRUE(server.waitClients(1));
    std::atomic<bool> stopping{false};
    Threads threads([&] {
        stopping = true;
        server.stop();
    });
    std::string error;
    threads.run([&] {
        const std::string big(PushServer::kMaxQueuedBytes / 8, 'y');
        while (PushServer::sendTo(server.address(), PushServer::message("火警", big, "F", "0", "t"), &error) == 1) {
        }
    });
    // Sends in this process until one waits (for room, or to be written).
    std::atomic<bool> ownDone{false};
    threads.run([&] {
        while (!stopping) server.send(PushServer::message("故障", "末条", "own", "1", "t"));
        ownDone = true;
    });
    // The app reads nothing: both end up waiting, whatever the kernel took first.
    ASSERT_TRUE(waitFor([&] { return server.traffic().waiting == 2; }));
    EXPECT_FALSE(ownDone);
    stopping = true;
    server.stop();
    threads.join();
    EXPECT_TRUE(ownDone);
    EXPECT_FALSE(error.empty());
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
    TestClock clock(server);
    ASSERT_TRUE(server.start());
    Sockets sockets;
    const int app = connectApp(server.port());
    ASSERT_GE(app, 0);
    ASSERT_TRUE(server.waitClients(1));

    for (std::size_t i = 0; i < PushServer::kMaxConnections + 44; ++i)
        ASSERT_GE(sockets.add(connectSilent(server.port())), 0) << i;
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == PushServer::kMaxConnections; }));

    std::string error;
    EXPECT_EQ(PushServer::sendTo(server.address(), PushServer::demoFireAlarm("t"), &error), 1) << error;
    EXPECT_EQ(nextWhereflag(app), "0");
    EXPECT_EQ(server.clients(), 1u);

    // The app reconnects while the silent ones still crowd the server.
    ::close(app);
    ASSERT_TRUE(waitFor([&] { return server.clients() == 0; }));
    const int again = sockets.add(connectApp(server.port()));
    ASSERT_GE(again, 0);
    ASSERT_TRUE(server.waitClients(1));
    EXPECT_EQ(PushServer::sendTo(server.address(), PushServer::demoFault("t"), &error), 1) << error;
    EXPECT_EQ(nextWhereflag(again), "1");

    const PushServer::Traffic t = server.traffic();
    EXPECT_LE(t.connections, PushServer::kMaxConnections);
    EXPECT_GE(t.evicted, 44u);
    EXPECT_EQ(t.evicted, t.idleClosed);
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

    // The app says it is there (read at that time); a newcomer comes.
    auto ping = [&](double at) {
        const PushServer::Traffic before = server.traffic();
        now = at;
        ASSERT_TRUE(os::LineSocket::sendAll(app, "PING\n"));
        ASSERT_TRUE(waitFor([&] { return server.traffic().heard > before.heard; }));
        EXPECT_EQ(server.traffic().connections, before.connections);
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
    Sockets mute;
    for (std::size_t i = 1; i < PushServer::kMaxConnections; ++i) mute.add(connectApp(server.port()));
    ASSERT_TRUE(server.waitClients(PushServer::kMaxConnections));
    // Full, none to make room yet: the server looks again by itself when
    // the first of them has been silent half the time-out.
    ASSERT_TRUE(waitFor([&] { return server.traffic().nextLook == 1015.0; })) << server.traffic().nextLook;
    now = 1016.0;
    const std::size_t heard = server.traffic().heard;
    ASSERT_TRUE(os::LineSocket::sendAll(live, "PING\n"));
    ASSERT_TRUE(waitFor([&] { return server.traffic().heard > heard; }));
    server.poke();
    std::string error;
    EXPECT_EQ(PushServer::sendTo(server.address(), PushServer::demoFireAlarm("t"), &error),
              static_cast<int>(PushServer::kMaxConnections) - 1)
        << error;
    EXPECT_EQ(nextWhereflag(live), "0");
    EXPECT_EQ(server.traffic().evicted, 1u);
    ::close(live);
    server.stop();
}

// 256 apps that say PING now and then and read nothing: at the bound a
// sender is let in once an app has taken no byte for half the time-out,
// whatever it says, and answered; a newcomer let go before it spoke is
// answered too.
TEST(PushServerTest, AppsThatReadNothingNeverLockASenderOutWhateverTheySay) {
    PushServer server;
    TestClock clock(server);
    server.setIdleTimeout(30.0);
    ASSERT_TRUE(server.start());
    Sockets apps;
    for (std::size_t i = 0; i < PushServer::kMaxConnections; ++i) ASSERT_GE(apps.add(connectApp(server.port())), 0);
    ASSERT_TRUE(server.waitClients(PushServer::kMaxConnections));
    // They keep saying PING, up to past half the time-out.
    for (double t : {1005.0, 1010.0, 1015.0, 1016.0}) {
        const std::size_t heard = server.traffic().heard;
        for (int fd : apps.fds) ASSERT_TRUE(os::LineSocket::sendAll(fd, "PING\n"));
        ASSERT_TRUE(waitFor([&] { return server.traffic().heard >= heard + apps.fds.size(); }));
        clock.set(server, t);
    }
    std::string error;
    std::atomic<int> reached{-2};
    Threads threads([&] { server.stop(); });
    threads.run([&] { reached = PushServer::sendTo(server.address(), PushServer::demoFireAlarm("t"), &error); });
    ASSERT_TRUE(waitFor([&] { return reached.load() != -2; })) << "the sender had no answer";
    threads.join();
    EXPECT_EQ(reached.load(), static_cast<int>(PushServer::kMaxConnections) - 1) << error;
    EXPECT_EQ(server.traffic().evicted, 1u);

    // Full again with one that has not spoken: the next newcomer takes its place, and it hears why.
    const int quiet = apps.add(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.port());
    ASSERT_EQ(::connect(quiet, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_TRUE(waitFor([&] { return server.traffic().connections == PushServer::kMaxConnections; }));
    EXPECT_EQ(PushServer::sendTo(server.address(), PushServer::demoFault("t"), &error),
              static_cast<int>(PushServer::kMaxConnections) - 1)
        << error;
    timeval limit{30, 0};
    ::setsockopt(quiet, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string pending, answer;
    EXPECT_TRUE(os::LineSocket::readLine(quiet, pending, answer, 1024));
    EXPECT_EQ(answer, "ERR busy");
    server.stop();
}

// An app that reads nothing holds back only what is sent to it: another
// app gets every alarm at once, in order, while the first one's queue is
// full and its senders wait; when it reads again it gets them all too.
TEST(PushServerTest, AnAppThatReadsNothingHoldsBackOnlyWhatIsSentToIt) {
    PushServer server;
    TestClock clock(server);
    ASSERT_TRUE(server.start());
    Sockets sockets;
    const int slow = sockets.add(connectApp(server.port()));
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(server.waitClients(1));
    const int quick = sockets.add(connectApp(server.port()));
    ASSERT_GE(quick, 0);
    ASSERT_TRUE(server.waitClients(2));
    Threads threads([&] { server.stop(); });

    constexpr int kAlarms = 400;  // 2 KB each: far more than the slow one's queue and socket buffers
    const std::string padding(2000, 'x');
    std::atomic<int> answered{0}, failures{0};
    threads.run([&] {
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
    threads.run([&] { readIds(quick, kAlarms, quickIds, quickCount); });
    // The sender waits for its answer, and the alarm it waits with has
    // reached the quick app already.
    int held = 0;
    PushServer::Traffic t;
    ASSERT_TRUE(waitFor([&] {
        held = answered.load();
        t = server.traffic();
        return t.waiting == 1 && quickCount.load() == held + 1 && answered.load() == held;
    }));
    EXPECT_LT(held, kAlarms - 1);
    EXPECT_LE(t.queuedBytes, PushServer::kMaxQueuedBytes);

    // The slow one reads: every alarm comes to both, in order.
    threads.run([&] { readIds(slow, kAlarms, slowIds, slowCount); });
    threads.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(static_cast<int>(slowIds.size()), kAlarms);
    ASSERT_EQ(static_cast<int>(quickIds.size()), kAlarms);
    for (int i = 0; i < kAlarms; ++i) {
        ASSERT_EQ(slowIds[i], i);
        ASSERT_EQ(quickIds[i], i);
    }
    EXPECT_LE(server.traffic().peakQueuedBytes, PushServer::kMaxQueuedBytes);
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

// A sender's line on a connection of its own, as push-sender writes it.
int startSend(uint16_t port, const nlohmann::json& userInfo) {
    const int fd = connectSilent(port);
    if (fd >= 0 && !os::LineSocket::sendAll(fd, "SEND " + os::Json::dump(userInfo) + "\n")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// A sender's answer ("" when it has none).
std::string answerOf(int fd) {
    std::string pending, line;
    return os::LineSocket::readLine(fd, pending, line, 1024) ? line : "";
}

// Starts a sender and waits until the server has read its line (it is
// answered, or held back for an app with no room).
int sendAndSettle(PushServer& server, const nlohmann::json& userInfo) {
    const std::size_t said = server.traffic().sendLines;
    const int fd = startSend(server.port(), userInfo);
    if (fd < 0 || !waitFor([&] { return server.traffic().sendLines > said; })) return -1;
    return fd;
}

// What an app read, line by line, on a thread of the test's.
struct Reader {
    std::mutex mu;
    std::vector<std::string> ids;  // each line's fireno
    void read(int fd) {
        std::string pending, line;
        while (os::LineSocket::readLine(fd, pending, line, 64 * 1024)) {
            auto info = os::Json::parse(line);
            std::lock_guard<std::mutex> lock(mu);
            ids.push_back(info && info->is_object() ? (*info)["extras"].value("fireno", "?") : "?");
        }
    }
    bool has(const std::string& id) {
        std::lock_guard<std::mutex> lock(mu);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(mu);
        return ids.size();
    }
};

// Two phones: one reads nothing, and senders wait for it until they fill
// the server. A new sender still gets in at once (the sender held longest
// is answered and makes room), so the other phone gets its fire alarm; at
// half the time-out every held sender is answered, saying the app its line
// still waits for; when that app reads again it gets every line once, in
// order. The test drives the server's clock.
TEST(PushServerTest, AnAppThatReadsNothingNeverLocksOutSendersForOtherApps) {
    PushServer server;
    TestClock clock(server);
    server.setIdleTimeout(30.0);
    ASSERT_TRUE(server.start());
    Sockets sockets;
    const int slow = sockets.add(connectApp(server.port()));
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(server.waitClients(1));
    const int quick = sockets.add(connectApp(server.port()));
    ASSERT_GE(quick, 0);
    ASSERT_TRUE(server.waitClients(2));
    Threads threads([&] { server.stop(); });
    Reader quickRead, slowRead;
    threads.run([&] { quickRead.read(quick); });

    // Far more than the slow app's queue and socket buffers take, from
    // this process, so that the senders after it wait.
    std::string block;
    int fillers = 0;
    while (block.size() < 4 * PushServer::kMaxQueuedBytes)
        block += os::Json::dump(PushServer::message("通知", std::string(900, 'x'), "P" + std::to_string(fillers++),
                                                    "9", "t")) +
                 "\n";
    threads.run([&] { server.sendBlock(block); });
    ASSERT_TRUE(waitFor([&] { return server.traffic().waiting == 1; }));

    // Senders until every place is taken: the two apps and the held ones.
    std::vector<int> senders;
    PushServer::Traffic full;
    for (int i = 0; i < 4 * static_cast<int>(PushServer::kMaxConnections); ++i) {
        full = server.traffic();
        if (full.connections == PushServer::kMaxConnections && full.waiting == PushServer::kMaxConnections - 1) break;
        const int fd = sockets.add(sendAndSettle(server, PushServer::message("故障", "探测器", "R" + std::to_string(i), "1", "t")));
        ASSERT_GE(fd, 0) << i;
        senders.push_back(fd);
    }
    ASSERT_EQ(full.connections, PushServer::kMaxConnections);
    ASSERT_EQ(full.waiting, PushServer::kMaxConnections - 1);
    EXPECT_EQ(full.letGo, 0u);

    // A fire alarm for the other phone.
    const int fire = sockets.add(startSend(server.port(), PushServer::message("火警", "大堂", "HJ1", "0", "t")));
    ASSERT_GE(fire, 0);
    ASSERT_TRUE(waitFor([&] { return quickRead.has("HJ1"); }));
    EXPECT_EQ(server.traffic().evicted, 1u);
    EXPECT_EQ(server.traffic().letGo, 1u);
    EXPECT_LE(server.traffic().connections, PushServer::kMaxConnections);
    // The sender that made room was answered: two apps, one still to read it.
    int early = 0;
    for (int fd : senders) {
        if (!readable(fd)) continue;
        const std::string answer = answerOf(fd);
        if (answer == "OK 2 WAITING 1") ++early;
        else EXPECT_EQ(answer, "OK 2");  // answered before the slow app's queue was full
    }
    EXPECT_EQ(early, 1);

    // Half the time-out on: every held sender is answered.
    std::vector<int> held{fire};
    for (int fd : senders)
        if (!readable(fd)) held.push_back(fd);
    EXPECT_EQ(held.size(), PushServer::kMaxConnections - 2);
    EXPECT_EQ(server.traffic().waiting, held.size() + 1);  // and the send in this process
    clock.set(server, 1000.0 + 15.0);
    ASSERT_TRUE(waitFor([&] {
        return server.traffic().waiting == 1 && std::all_of(held.begin(), held.end(), readable);
    }));
    EXPECT_EQ(server.traffic().letGo, 1 + held.size());
    for (int fd : held) EXPECT_EQ(answerOf(fd), "OK 2 WAITING 1");

    // The slow app reads: everything, once, in the order it came.
    threads.run([&] { slowRead.read(slow); });
    ASSERT_TRUE(waitFor([&] { return quickRead.size() == static_cast<std::size_t>(fillers) + senders.size() + 1; }))
        << quickRead.size();
    ASSERT_TRUE(waitFor([&] { return slowRead.size() == quickRead.size(); })) << slowRead.size();
    std::lock_guard<std::mutex> a(slowRead.mu), b(quickRead.mu);
    std::set<std::string> once(slowRead.ids.begin(), slowRead.ids.end());
    EXPECT_EQ(once.size(), slowRead.ids.size());
    EXPECT_EQ(slowRead.ids, quickRead.ids);
}

// What waits for an app that reads nothing is bounded: past the bound a
// sender's line is not kept for it, and its answer says so at once; what
// was kept reaches the app, once and in order, when it reads again.
TEST(PushServerTest, PastWhatMayWaitForAnAppALineIsNotKeptForItAndTheSenderIsTold) {
    PushServer server;
    TestClock clock(server);
    ASSERT_TRUE(server.start());
    Sockets sockets;
    const int slow = sockets.add(connectApp(server.port()));
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(server.waitClients(1));
    Threads threads([&] { server.stop(); });

    // 60 KB lines, one sender each, until one is not kept.
    const std::string padding(60 * 1024, 'x');
    std::vector<int> senders;
    std::string missed;
    int sent = 0;
    for (; sent < 200 && missed.empty(); ++sent) {
        const int fd = sockets.add(sendAndSettle(server, PushServer::message("故障", padding, std::to_string(sent), "1", "t")));
        ASSERT_GE(fd, 0) << sent;
        if (readable(fd)) {
            const std::string answer = answerOf(fd);
            if (answer != "OK 1") missed = answer;
        }
        senders.push_back(fd);
    }
    EXPECT_EQ(missed, "OK 0 MISSED 1");
    const PushServer::Traffic t = server.traffic();
    EXPECT_EQ(t.missed, 1u);
    // Held: what waits beyond the queue, within the bound.
    EXPECT_GE(t.waiting * (padding.size() + 100), PushServer::kMaxWaitingBytes - padding.size());
    EXPECT_LE(t.waiting * padding.size(), PushServer::kMaxWaitingBytes);

    // The held ones are answered at half the time-out; what they sent waits.
    clock.set(server, 1000.0 + PushServer::kIdleTimeout / 2);
    ASSERT_TRUE(waitFor([&] { return server.traffic().waiting == 0; }));
    EXPECT_EQ(server.traffic().letGo, t.waiting);

    // The app reads: every line that was kept, in order; not the one told missed.
    std::vector<int> ids;
    std::string pending, line;
    while (static_cast<int>(ids.size()) < sent - 1 && os::LineSocket::readLine(slow, pending, line, 128 * 1024)) {
        auto info = os::Json::parse(line);
        ASSERT_TRUE(info && info->is_object());
        ids.push_back(std::stoi((*info)["extras"].value("fireno", "-1")));
    }
    ASSERT_EQ(static_cast<int>(ids.size()), sent - 1);
    for (int i = 0; i < sent - 1; ++i) ASSERT_EQ(ids[i], i);
    // Room again: a new sender's line is kept and goes.
    std::string error;
    EXPECT_EQ(PushServer::sendTo(server.address(), PushServer::demoFireAlarm("t"), &error), 1) << error;
    EXPECT_EQ(nextWhereflag(slow), "0");
}

}  // namespace
