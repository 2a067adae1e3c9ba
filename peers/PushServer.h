#pragma once
// The push service on 127.0.0.1 (OS-chosen port unless one is given). Apps
// connect and say "HELLO <registration id>"; every message the server sends
// goes to each connected app as one line of JSON, the message's userInfo
// {"title", "content", "extras": {"fireno", "whereflag", "time"}}. A sender
// (push-sender send, or sendTo) connects and writes "SEND <json>"; the
// server hands the message to every app and answers "OK <apps reached>",
// or "ERR <reason>" for a line it cannot use.
//
// One thread ("push-server") serves every connection. The lines on their way to the apps
// wait in one queue of at most kMaxQueuedBytes (a longer line alone): while
// an app reads no more the queue fills, and a sender is held back (its
// answer, or the send call, waits) until the app has read enough.
//
// A connection that has not said its line (HELLO or SEND) within
// idleTimeout of connecting, or whose sender's answer stays unread that
// long, is closed. At kMaxConnections such a connection (the one silent
// longest) makes room for a newcomer at once, so connections that send
// nothing never lock out a sender or an app that reconnects.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace peers {

class PushServer {
public:
    // Bytes waiting for the slowest app before senders are held back.
    static constexpr std::size_t kMaxQueuedBytes = 256 * 1024;
    // The socket buffer the server asks for on each app's connection.
    static constexpr int kAppSendBuffer = 64 * 1024;
    // Connections served at once; more wait in the listen backlog.
    static constexpr std::size_t kMaxConnections = 256;
    // Seconds a connection may stay silent before it says HELLO or SEND.
    static constexpr double kIdleTimeout = 30.0;

    // What the server has done so far.
    struct Traffic {
        std::size_t queuedBytes = 0;      // waiting for an app now
        std::size_t peakQueuedBytes = 0;  // the most that ever waited
        std::size_t heldBack = 0;         // sends that waited for room
        std::size_t waiting = 0;          // senders waiting for room now
        std::size_t connections = 0;      // open now
        std::size_t lines = 0;            // lines queued for the apps
        std::size_t idleClosed = 0;       // closed for saying nothing in time
        std::size_t evicted = 0;          // of those, closed early to make room
    };

    // A message's userInfo with only the fields that are given (not empty).
    static nlohmann::json message(const std::string& title, const std::string& content, const std::string& fireno,
                                  const std::string& whereflag, const std::string& time);
    // The demo's fire alarm (whereflag "0") and fault (whereflag "1"), stamped with `time`.
    static nlohmann::json demoFireAlarm(const std::string& time);
    static nlohmann::json demoFault(const std::string& time);

    PushServer();
    ~PushServer();
    PushServer(const PushServer&) = delete;
    PushServer& operator=(const PushServer&) = delete;

    bool start(int port = 0);
    // The clock idle connections are timed by (seconds; steady time by
    // default) and their time-out: tests drive both, then poke().
    void setClock(std::function<double()> clock);
    void setIdleTimeout(double seconds);
    // Has the server look at its connections' times now.
    void poke() { wakeLoop(); }
    void stop();
    uint16_t port() const { return port_; }
    // "127.0.0.1:PORT": what the app's push client is given.
    std::string address() const;

    // To every connected app; returns how many it reached (was written to).
    // Waits while the queue has no room for it, and until it is written.
    int send(const nlohmann::json& userInfo);
    // A raw line (without its line end) to every app.
    int sendLine(const std::string& line);
    // Many lines in one go, as a server flushing its queue sends them:
    // `block` holds them, each with its line end. Queued piece by piece as
    // the apps make room; returns the apps that took its first piece and
    // were written its last.
    int sendBlock(const std::string& block);

    std::size_t clients() const;
    // Apps that said hello since the start, also those gone since.
    std::size_t hellos() const;
    bool waitClients(std::size_t n, int timeoutMs = 10000) const;
    // Registration ids of the connected apps, in the order they said hello.
    std::vector<std::string> registrations() const;
    Traffic traffic() const;

    // As a sender: hands the message to the server at HOST:PORT. Returns the
    // apps it reached, or -1 with the reason in `error`.
    static int sendTo(const std::string& hostPort, const nlohmann::json& userInfo, std::string* error = nullptr);

private:
    struct Connection {
        std::uint64_t serial = 0;   // which connection, for a sender waiting on it
        std::string in;             // read, not yet a whole line
        bool app = false;           // said hello
        std::string registration;
        std::uint64_t cursor = 0;   // an app's place in the queue (stream offset)
        std::string held;           // a sender's line waiting for room
        std::string out;            // a sender's answer, then closed
        bool done = false;          // close once `out` is written
        double since = 0;           // connected, or last read before its line was said
    };
    void loop();
    // With mu_ held: reads what fd has; false when it is to be closed.
    bool readFrom(int fd, Connection& c);
    void handleLine(int fd, Connection& c, const std::string& line);
    // With mu_ held: writes what fd may; false when it is to be closed.
    bool writeTo(int fd, Connection& c);
    // With mu_ held: the line goes in when there is room; returns the apps
    // it was queued for, or -1 when it must wait.
    int admit(const std::string& bytes);
    int appsLocked() const;
    // With mu_ held: drops what every app has written, admits held senders.
    void trim();
    void closeConnection(int fd);
    // With mu_ held: a connection that has said nothing useful (no HELLO,
    // no held SEND): it may be closed when idle or to make room.
    static bool idle(const Connection& c) { return !c.app && c.held.empty(); }
    // With mu_ held: closes the idle connections past their time; returns
    // the seconds until the next one is, or a negative number for none.
    double closeIdle();
    // With mu_ held: the fd of the idle connection silent longest, or -1.
    int oldestIdle() const;
    double now() const;
    void wakeLoop();

    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::map<int, Connection> connections_;
    std::vector<int> appOrder_;  // apps by hello
    std::size_t hellos_ = 0;
    std::deque<int> heldSenders_;  // senders whose line waits for room, in order
    std::size_t waitingSends_ = 0;  // send calls waiting for room
    std::uint64_t serials_ = 0;
    // The queue: pieces of the stream written to every app; base_ is the
    // stream offset of the first, end_ that of the byte after the last.
    std::deque<std::string> queue_;
    std::uint64_t base_ = 0, end_ = 0;
    Traffic traffic_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::function<double()> clock_;
    double idleTimeout_ = kIdleTimeout;
};

}  // namespace peers
