#pragma once
// The push service on 127.0.0.1 (OS-chosen port unless one is given). Apps
// connect and say "HELLO <registration id>"; every message the server sends
// goes to each connected app as one line of JSON, the message's userInfo
// {"title", "content", "extras": {"fireno", "whereflag", "time"}}. A sender
// (push-sender send, or sendTo) connects and writes "SEND <json>"; the
// server hands the message to every app and answers "OK <apps reached>",
// or "ERR <reason>" for a line it cannot use.
//
// An app says a line ("PING") now and then; what an app says after its
// HELLO is not read further.
//
// One thread ("push-server") serves every connection. Each app has a queue
// of its own of at most kMaxQueuedBytes (a longer line alone): a line goes
// at once to every app whose queue has room, and waits, in order, for an
// app whose queue is full; the sender's answer (or the send call) waits
// until every app has taken it. So an app that reads nothing holds back
// only what is sent to it, never another app's messages.
//
// A sender waits for its answer at most half the time-out: then it is
// answered "OK <apps> WAITING <n>" and its line goes on waiting for the n
// apps that read nothing, up to kMaxWaitingBytes for each; a line past
// that bound is not kept for that app and the answer says "MISSED <n>".
// So an app that reads nothing holds no sender for long and never fills
// the server with them.
//
// A connection silent longer than idleTimeout is closed, whatever it said
// before (an app that says HELLO and then nothing too); a sender's line may
// take that long from its connect, and its answer unread that long closes
// it. At kMaxConnections a newcomer is let in at once in the place of a
// connection that has said nothing (the one connected longest; answered
// "ERR busy", it may be a sender), else of a held sender (held longest;
// answered first), else of an app silent for half the time-out (silent
// longest), else of an app that took no byte for half the time-out,
// whatever it says (PING), as soon as one is; a sender that has begun its
// line is not cut for one. So apps that read nothing never lock a sender
// out: each sender is answered, within half the time-out at the bound.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
    // Bytes that may wait for one app beyond its queue once their senders are answered.
    static constexpr std::size_t kMaxWaitingBytes = 4 * 1024 * 1024;
    // Seconds a connection may stay silent before it says HELLO or SEND.
    static constexpr double kIdleTimeout = 30.0;

    // What the server has done so far.
    struct Traffic {
        std::size_t queuedBytes = 0;      // waiting for the app with the most now
        std::size_t peakQueuedBytes = 0;  // the most that ever waited for one app
        std::size_t heldBack = 0;         // sends that waited for room
        std::size_t waiting = 0;          // senders waiting for room now (a send call: also to be written)
        std::size_t connections = 0;      // open now
        std::size_t lines = 0;            // lines queued for the apps
        std::size_t idleClosed = 0;       // closed for saying nothing in time
        std::size_t evicted = 0;          // closed early to make room (silent ones, held senders)
        std::size_t letGo = 0;            // held senders answered before every app took their line
        std::size_t missed = 0;           // lines not kept for an app that had too much waiting
        std::size_t heard = 0;            // reads that brought something
        std::size_t sendLines = 0;        // SEND lines read from senders
        double nextLook = -1;             // the clock's time the server looks again by itself (-1: none)
    };
    // What a sender's answer said beside the apps it reached.
    struct Outcome {
        int waiting = 0;  // of those, apps that read nothing yet: the line waits for them
        int missed = 0;   // apps that will not get it (too much waits for them)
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
    // apps it reached (or waits for), or -1 with the reason in `error`.
    static int sendTo(const std::string& hostPort, const nlohmann::json& userInfo, std::string* error = nullptr,
                      Outcome* outcome = nullptr);

private:
    // A piece of lines on its way to the apps that were there when it came.
    struct Pending {
        std::shared_ptr<const std::string> bytes;
        std::size_t lines = 0;
        int remaining = 0;  // apps it waits for
        int queued = 0;     // apps that took it
        int missed = 0;     // apps it was not kept for
        std::vector<std::pair<std::uint64_t, std::uint64_t>> marks;  // app serial -> its queuedTotal with it
        int sender = -1;    // the sender's fd to answer, or -1
        std::uint64_t senderSerial = 0;
    };
    struct Connection {
        std::uint64_t serial = 0;   // which connection, for a sender waiting on it
        std::string in;             // read, not yet a whole line
        bool app = false;           // said hello
        std::string registration;
        // An app's queue: pieces, the bytes of them not yet written, how
        // far into the first one it is written, and the pieces waiting for room.
        std::deque<std::shared_ptr<const std::string>> queue;
        std::size_t queuedBytes = 0, offset = 0;
        std::uint64_t queuedTotal = 0, writtenTotal = 0;  // stream offsets
        std::deque<std::shared_ptr<Pending>> waiting;
        std::size_t waitingBytes = 0;
        std::shared_ptr<Pending> held;  // a sender's line waiting for apps with no room
        double heldAt = 0;              // since when
        std::string out;            // a sender's answer, then closed
        bool done = false;          // close once `out` is written
        double connected = 0;       // when it connected
        double since = 0;           // the last time it said anything (or was answered)
        double readAt = 0;          // an app: its hello, or the last time it took a byte
    };
    void loop();
    // With mu_ held: reads what fd has; false when it is to be closed.
    bool readFrom(int fd, Connection& c);
    void handleLine(int fd, Connection& c, const std::string& line);
    // With mu_ held: writes what fd may; false when it is to be closed.
    bool writeTo(int fd, Connection& c);
    // With mu_ held: the piece goes to every app, at once where there is room.
    std::shared_ptr<Pending> admit(std::shared_ptr<const std::string> bytes, int sender);
    // With mu_ held: the app's queue takes what waits for it while there is room.
    void fill(Connection& app);
    // With mu_ held: one app took the piece, or is gone without it.
    void settle(Pending& p);
    // With mu_ held: answers a held sender with what its line reached so far.
    void answer(Connection& c, const Pending& p);
    // With mu_ held: closes the connection that makes room for a newcomer.
    void evict(int fd);
    int appsLocked() const;
    void closeConnection(int fd);
    // With mu_ held: closes the connections past their time and answers the
    // senders held too long; returns the seconds until the next of those (or
    // until an app may make room at the bound), or a negative number for none.
    double closeIdle();
    // With mu_ held: the fd of the connection that makes room for a newcomer, or -1.
    int evictable() const;
    void noteQueued();
    double now() const;
    void wakeLoop();

    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::map<int, Connection> connections_;
    std::vector<int> appOrder_;  // apps by hello
    std::size_t hellos_ = 0;
    std::size_t heldSenders_ = 0;   // senders whose line waits for room
    std::size_t waitingSends_ = 0;  // send calls waiting for room
    std::uint64_t serials_ = 0;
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
