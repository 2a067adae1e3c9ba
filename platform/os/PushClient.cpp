/*
 * Keeps a line-based connection to a push server and hands what it receives to the app as
 * notifications on the main run loop. A Connection's thread reads lines, parses them and puts the
 * messages in a Backlog, posting one loop task for each; the task takes the oldest message out.
 * When the Backlog is full or held, the reader stops reading, so the unread data stays with the
 * socket and the server. finish() ends this by joining the reader and returning what no task has
 * delivered. Other calls post their notifications directly, without the Backlog.
 */
#include "os/PushClient.h"

#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <thread>

#include "os/Json.h"
#include "os/LineSocket.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"

namespace os {

namespace {

// Posts a notification for the main loop to deliver. The token is checked when the task runs, not
// when it is posted, so what was queued for a client state that has since gone is dropped.
void postLater(const std::weak_ptr<int>& alive, std::string name, nlohmann::json info = nullptr) {
    RunLoop::main().post([alive, name = std::move(name), info = std::move(info)] {
        if (alive.expired()) return;
        NotificationCenter::defaultCenter().postNotification(name, info);
    });
}

// Seconds on the steady clock, so a change of the system time does not move the ping deadline.
double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The messages the connection has read and posted to the run loop, not yet
// handled there: each posted task hands the oldest to the app. What no task
// has handed over yet is taken whole by finish().
struct PushClient::Backlog {
    // Guards everything below; fits(), drained() and queue() expect the caller to hold it.
    std::mutex mu;
    std::condition_variable room;  // the reader may go on
    Traffic traffic;
    // Set while admit() waits, so next() knows whether there is a reader to wake.
    bool waiting = false;
    bool held = false;  // the app takes no more for now
    std::size_t waitingWith = 0;  // the bytes of the message the reader holds
    std::deque<std::pair<nlohmann::json, std::size_t>> posted;  // message, bytes as read

    bool fits(std::size_t bytes) const {
        if (held) return false;
        return traffic.queued < kMaxQueuedMessages && traffic.queuedBytes + bytes <= kMaxQueuedBytes;
    }
    // After a wait the reader goes on once the app has taken half, not at
    // each message it takes.
    bool drained(std::size_t bytes) const {
        if (held) return false;
        // An empty queue lets the message in whatever its size, or one larger than half the byte
        // limit would wait for ever. With a limit of 100 messages, a reader stopped at 100 goes on
        // at 50, provided the bytes have fallen too.
        return traffic.queued == 0 ||
               (traffic.queued <= kMaxQueuedMessages / 2 && traffic.queuedBytes + bytes <= kMaxQueuedBytes / 2);
    }
    void queue(nlohmann::json message, std::size_t bytes) {
        ++traffic.received;
        ++traffic.queued;
        traffic.queuedBytes += bytes;
        traffic.peakQueued = std::max(traffic.peakQueued, traffic.queued);
        traffic.peakQueuedBytes = std::max(traffic.peakQueuedBytes, traffic.queuedBytes);
        posted.emplace_back(std::move(message), bytes);
    }
    // The oldest message posted, for its task; nothing when finish() took it.
    std::optional<nlohmann::json> next() {
        std::optional<nlohmann::json> out;
        bool wake;
        {
            std::lock_guard lock(mu);
            // A task can find nothing here, because finish() may have emptied the list before it
            // ran.
            if (posted.empty()) return out;
            out = std::move(posted.front().first);
            --traffic.queued;
            traffic.queuedBytes -= posted.front().second;
            posted.pop_front();
            // Decided under the lock with the size of the waiting message, as the bytes left must
            // leave room for it.
            wake = waiting && drained(waitingWith);
        }
        if (wake) room.notify_all();
        return out;
    }

    // A message of `bytes` was read: waits until it fits (calling `waited`
    // every `every` seconds meanwhile), then queues it; false when `halted`
    // ends the wait first.
    bool admit(nlohmann::json& message, std::size_t bytes, const std::atomic<bool>& halted, double every,
               const std::function<void()>& waited) {
        std::unique_lock lock(mu);
        if (!fits(bytes)) {
            ++traffic.heldBack;
            waiting = true;
            waitingWith = bytes;
            // A timeout with the condition still false runs the body once and waits again.
            while (!room.wait_for(lock, std::chrono::duration<double>(every),
                                  [&] { return halted || drained(bytes); })) {
                // Released because the callback may send on the socket, which must not keep the
                // app out of next().
                lock.unlock();
                waited();
                lock.lock();
            }
            waiting = false;
            // The message has not been moved from yet, so the caller still has it whole and can
            // queue it itself.
            if (halted) return false;
        }
        queue(std::move(message), bytes);
        return true;
    }

    void refused() {
        std::lock_guard lock(mu);
        ++traffic.refused;
    }
};

// The connection to the push server, on its own thread; what it receives is
// posted to the run loop.
class PushClient::Connection {
public:
    Connection(std::string host, std::string port, std::string registrationID, double reconnect, KeepAlive keepAlive,
               double pingSeconds, std::weak_ptr<int> alive, std::shared_ptr<Backlog> backlog)
        : host_(std::move(host)),
          port_(std::move(port)),
          registrationID_(std::move(registrationID)),
          reconnect_(reconnect),
          keepAlive_(keepAlive),
          ping_(pingSeconds),
          alive_(std::move(alive)),
          backlog_(std::move(backlog)) {
        // The pipe lets stop() interrupt a poll. Without it both ends are -1: the write is skipped
        // and the poll watches the socket alone.
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
        // Started last, since run() uses the other members at once.
        thread_ = std::thread([this] { run(); });
    }
    ~Connection() { stop(false); }
    // Ends the connection; with `drain`, what the socket holds already is
    // read first, and what the reader holds is queued whatever the bound.
    void stop(bool drain) {
        // Already joined, as when the destructor follows a stop() made by finish().
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Set before halted_, so a reader that leaves its wait because of halted_ finds the
            // right value of draining_.
            stopping_ = true;
            draining_ = drain;
            // Ends the reading at once. A draining stop leaves the socket usable, because the rest
            // is still to be read from it.
            if (fd_ >= 0 && !drain) ::shutdown(fd_, SHUT_RDWR);
        }
        if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
        cv_.notify_all();
        // A reader waiting for the app gives up the message it holds (or,
        // draining, queues it).
        halted_ = true;
        { std::lock_guard lock(backlog_->mu); }
        // Taking the backlog's mutex after setting halted_ keeps this wake-up from being lost: the
        // reader has either seen the flag or is already waiting when the notification comes.
        backlog_->room.notify_all();
        thread_.join();
        // Closed after the join, as the reader polls the read end until it finishes.
        for (int& fd : wake_)
            if (fd >= 0) ::close(fd), fd = -1;
    }
    bool connected() const { return connected_; }

private:
    // The reader thread's life: connect, send the greeting, read until the connection ends, then
    // wait and connect again, until stop() is called.
    void run() {
        // Limits the log to one line for each run of failed attempts; a successful connection
        // clears it.
        bool reported = false;
        for (;;) {
            int fd = LineSocket::connectTo(host_, port_);
            {
                std::lock_guard<std::mutex> lock(mu_);
                // The connecting is done without the mutex, so a stop() may have come meanwhile.
                // It saw no descriptor to shut down, and this one is closed here.
                if (stopping_) {
                    if (fd >= 0) ::close(fd);
                    return;
                }
                fd_ = fd;
            }
            if (fd >= 0) {
                reported = false;
                connected_ = true;
                std::printf("push: connected to %s:%s\n", host_.c_str(), port_.c_str());
                // A server gone without a word ends the read below, as a close does.
                if (!LineSocket::setKeepAlive(fd, keepAlive_.idleSeconds, keepAlive_.intervalSeconds, keepAlive_.count))
                    std::printf("push: no keep-alive on the connection (%s); a server gone silent goes unnoticed\n",
                                std::strerror(errno));
                if (LineSocket::sendAll(fd, "HELLO " + registrationID_ + "\n")) readLines(fd);
                connected_ = false;
                {
                    // Cleared and closed under the mutex, so stop() cannot shut down a descriptor
                    // number that has been closed and reused.
                    std::lock_guard<std::mutex> lock(mu_);
                    fd_ = -1;
                    ::close(fd);
                    // A connection ended by stop() posts no close notification.
                    if (stopping_) return;
                }
                post(kNetworkDidCloseNotification, nullptr);
            } else if (!reported) {
                std::printf("push: cannot reach %s:%s; trying again every %.1f s\n", host_.c_str(), port_.c_str(),
                            reconnect_);
                reported = true;
            }
            std::unique_lock<std::mutex> lock(mu_);
            // Also spaces out attempts after a connection was lost, not just after a failed one;
            // stop() cuts the wait short.
            cv_.wait_for(lock, std::chrono::duration<double>(reconnect_), [this] { return stopping_; });
            if (stopping_) return;
        }
    }

    // A line to the server now and then, so that it knows the app is there.
    bool pingIfDue(int fd) {
        // True means the connection is usable as far as known; false means the ping could not be
        // sent.
        if (steadyNow() < nextPing_) return true;
        nextPing_ = steadyNow() + ping_;
        return LineSocket::sendAll(fd, "PING\n");
    }

    // Until the peer closes, an error, an overlong line, or stop().
    void readLines(int fd) {
        std::string pending;
        nextPing_ = steadyNow() + ping_;
        bool overlong = false;
        for (;;) {
            // Lines are cut out by position and erased together afterwards. From "ab\r\ncd" the
            // loop takes "ab" and moves to position 4, and the erase leaves "cd" for the next
            // read.
            std::size_t at = 0;
            for (std::size_t end; !halted_ && (end = pending.find('\n', at)) != std::string::npos; at = end + 1) {
                std::size_t len = end - at;
                if (len > 0 && pending[end - 1] == '\r') --len;
                if (len > kMaxLineBytes) {
                    overlong = true;
                    break;
                }
                line(fd, pending.substr(at, len));
            }
            // After a halt this keeps the lines not yet handled, which drainRest() then goes
            // through. The line just handled is already behind the position, so it is not taken
            // twice.
            pending.erase(0, at);
            if (overlong || halted_) break;
            // Bounds the memory a line without an end can take.
            if (pending.size() > kMaxLineBytes) {
                overlong = true;
                break;
            }
            if (!pingIfDue(fd)) break;
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // The extra millisecond makes up for the cut-off fraction: with 0.4 ms left the cast
            // gives 0, and the poll would return at once again and again until the ping is due.
            const int timeoutMs = static_cast<int>(std::max(0.0, nextPing_ - steadyNow()) * 1000) + 1;
            const int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, timeoutMs);
            if (ready < 0 && errno != EINTR) break;
            // A timeout or a signal goes back to the top, where a due ping is sent.
            if (ready <= 0) continue;
            // Stays zero when there is no pipe, since the poll was then given one entry.
            if (fds[1].revents) break;  // stop()
            char chunk[16 * 1024];
            // Does not block even if the readiness was false, so the thread returns to the poll,
            // where pings and stop() are looked after.
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                break;
            }
            pending.append(chunk, static_cast<std::size_t>(n));
        }
        if (overlong) std::printf("push: a line longer than %zu bytes; closing the connection\n", kMaxLineBytes);
        bool draining;
        {
            std::lock_guard<std::mutex> lock(mu_);
            draining = draining_;
        }
        // After an overlong line the input is given up, even when draining.
        if (draining && !overlong) drainRest(fd, pending);
        refusedRunEnds();
    }

    // The app ends: the lines the socket holds already (not what the server
    // sends from now on) are queued for it; a line not yet whole is said.
    void drainRest(int fd, std::string& pending) {
        int available = 0;
        // The amount is asked once, so a server that keeps sending cannot prolong the end.
        if (::ioctl(fd, FIONREAD, &available) == 0 && available > 0) {
            std::string more(static_cast<std::size_t>(available), '\0');
            std::size_t got = 0;
            while (got < more.size()) {
                const ssize_t n = ::recv(fd, more.data() + got, more.size() - got, MSG_DONTWAIT);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            pending.append(more, 0, got);
        }
        std::size_t at = 0;
        for (std::size_t end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1) {
            std::size_t len = end - at;
            if (len > 0 && pending[end - 1] == '\r') --len;
            std::string text = pending.substr(at, len);
            if (text.empty()) continue;
            auto message = readMessage(text);
            if (!message) {
                refuse(text.size());
                continue;
            }
            // Queued without asking fits() and without a loop task: the reader must not wait for
            // the app now, and finish() collects the list itself.
            std::lock_guard lock(backlog_->mu);
            backlog_->queue(std::move(message).value(), text.size());
        }
        if (at < pending.size())
            std::printf("push: at the end, %zu bytes of a line not yet whole were not received: %.200s\n",
                        pending.size() - at, pending.c_str() + at);
    }

    // Handles one line from the server: an empty one is ignored, an unusable one refused, and a
    // message is queued with a task to deliver it. It may block in admit() while the app is
    // behind, which is what stops further reading.
    void line(int fd, std::string text) {
        if (text.empty()) return;
        auto message = readMessage(text);
        if (!message) return refuse(text.size());
        refusedRunEnds();
        const std::size_t bytes = text.size();
        // Pings continue during the wait, so the server does not take a slow app for a dead one.
        if (!backlog_->admit(*message, bytes, halted_, ping_, [&] { pingIfDue(fd); })) {
            std::lock_guard<std::mutex> lock(mu_);
            // On a plain stop the held message is dropped.
            if (!draining_) return;
            // The order here is mu_ first, then the backlog's mutex. Code that holds the backlog's
            // mutex must not ask for mu_.
            std::lock_guard held(backlog_->mu);
            backlog_->queue(std::move(*message), bytes);  // the app takes it as it ends
            return;
        }
        // Weak references, so a task left on the loop keeps neither the backlog nor the client's
        // state alive.
        std::weak_ptr<Backlog> backlog = backlog_;
        std::weak_ptr<int> alive = alive_;
        RunLoop::main().post([alive, backlog] {
            auto b = backlog.lock();
            if (!b) return;
            // Taken before the token is checked, so the counts stay right and a waiting reader is
            // woken even if the message is then dropped.
            auto message = b->next();
            if (!message || alive.expired()) return;
            NotificationCenter::defaultCenter().postNotification(kNetworkDidReceiveMessageNotification,
                                                                std::move(*message));
        });
    }

    // One log line when refusing starts, one with the count when it ends.
    void refuse(std::size_t bytes) {
        backlog_->refused();
        // Each refusal is counted in the traffic, but a flood of bad lines gives one log line.
        if (refusedRun_++ > 0) return;
        if (bytes > kMaxMessageBytes)
            std::printf("push: refused a message of %zu bytes (at most %zu)\n", bytes, kMaxMessageBytes);
        else
            std::printf("push: refused a line that is not a JSON object\n");
    }
    void refusedRunEnds() {
        // A run of one has already been logged in full by refuse().
        if (refusedRun_ > 1) std::printf("push: %zu lines refused in a row\n", refusedRun_);
        refusedRun_ = 0;
    }

    void post(const char* name, nlohmann::json info) { postLater(alive_, name, std::move(info)); }

    const std::string host_, port_, registrationID_;
    const double reconnect_;
    const KeepAlive keepAlive_;
    const double ping_;
    const std::weak_ptr<int> alive_;
    // Shared with the client, which passes the same one to its next connection.
    const std::shared_ptr<Backlog> backlog_;
    // Guards stopping_, draining_ and fd_.
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    bool draining_ = false;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    double nextPing_ = 0;  // reader thread
    std::atomic<bool> connected_{false};
    // Atomic because the reader tests it both between lines and under the backlog's mutex, without
    // holding mu_.
    std::atomic<bool> halted_{false};
    std::size_t refusedRun_ = 0;  // lines refused since the last message taken (reader thread)
    std::thread thread_;
};

PushClient& PushClient::shared() {
    // The run loop first: it outlives the client, whose connection posts to it until joined.
    RunLoop::main();
    static PushClient client;
    return client;
}

void PushClient::registerForRemoteNotificationTypes(unsigned types) {
    registered_ = true;
    types_ = types;
}

void PushClient::unregisterForRemoteNotifications() {
    registered_ = false;
    types_ = 0;
}

// Reports setup, registration and login in that order through the loop, whether or not there is a
// server. It then replaces the connection if an address is known.
void PushClient::setupWithOption(const nlohmann::json& launchOptions) {
    launchOptions_ = launchOptions;
    setUp_ = true;
    if (registrationID_.empty()) registrationID_ = "local-registration";
    postLater(generation_, kNetworkDidSetupNotification);
    postLater(generation_, kNetworkDidRegisterNotification, {{"RegistrationID", registrationID_}});
    postLater(generation_, kNetworkDidLoginNotification);

    std::string address = serverAddress_;
    // The environment is asked only when no address was set on the client.
    if (address.empty())
        if (const char* env = std::getenv(kServerEnvironment)) address = env;
    // Joins the old reader before another starts, so two never fill the same backlog. It comes
    // before the address check, so a setup without an address also disconnects.
    connection_.reset();
    if (address.empty()) return;
    std::string host, port;
    if (!LineSocket::splitHostPort(address, host, port)) {
        std::printf("push: server address \"%s\" is not HOST:PORT\n", address.c_str());
        return;
    }
    // Kept from one connection to the next, so the totals, undelivered messages and a hold carry
    // over.
    if (!backlog_) backlog_ = std::make_shared<Backlog>();
    connection_ = std::make_shared<Connection>(host, port, registrationID_, reconnectInterval_, keepAlive_,
                                               pingInterval_, generation_, backlog_);
}

void PushClient::holdBack(bool hold) {
    // Created here if need be, so a hold placed before setup applies to the connection made later.
    if (!backlog_) backlog_ = std::make_shared<Backlog>();
    {
        std::lock_guard lock(backlog_->mu);
        // Repeating the present state neither logs nor wakes the reader.
        if (backlog_->held == hold) return;
        backlog_->held = hold;
    }
    std::printf(hold ? "push: the app takes no more messages for now; the server holds them\n"
                     : "push: the app takes messages again\n");
    // The reader checks drained() again. If too much is still queued it goes on waiting, and
    // next() wakes it later.
    if (!hold) backlog_->room.notify_all();
}

bool PushClient::isHeldBack() const {
    if (!backlog_) return false;
    std::lock_guard lock(backlog_->mu);
    return backlog_->held;
}

PushClient::Traffic PushClient::traffic() const {
    if (!backlog_) return {};
    std::lock_guard lock(backlog_->mu);
    return backlog_->traffic;
}

// The size is tested before parsing, so an oversized line costs no parsing. Valid JSON that is not
// an object, such as "[1]", is refused as well.
std::optional<nlohmann::json> PushClient::readMessage(const std::string& line) {
    if (line.size() > kMaxMessageBytes) return std::nullopt;
    auto parsed = Json::parse(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(parsed).value();
}

bool PushClient::isConnected() const { return connection_ && connection_->connected(); }

// Messages already in the backlog are still delivered by their tasks.
void PushClient::disconnect() { connection_.reset(); }

std::vector<nlohmann::json> PushClient::finish() {
    // Must come before the list is taken: the reader may add to it until it is joined.
    if (connection_) connection_->stop(true);
    connection_.reset();
    std::vector<nlohmann::json> out;
    if (!backlog_) return out;
    std::lock_guard lock(backlog_->mu);
    for (auto& [message, bytes] : backlog_->posted) out.push_back(std::move(message));
    // Tasks still on the loop find the list empty and deliver nothing, so no message is handed
    // over twice. The totals and peaks are kept.
    backlog_->posted.clear();
    backlog_->traffic.queued = 0;
    backlog_->traffic.queuedBytes = 0;
    return out;
}

void PushClient::registerDeviceToken(const std::string& token) { deviceToken_ = token; }

void PushClient::setTags(const std::vector<std::string>& tags, const std::string& alias,
                         TagsAliasCallback callback) {
    // Keeps the first of each tag in the order given: a, b, a becomes a, b.
    std::vector<std::string> unique;
    for (const auto& t : tags)
        if (std::find(unique.begin(), unique.end(), t) == unique.end()) unique.push_back(t);
    calls_.push_back({unique, alias});
    int code = kResultOk;
    // Prepared results are used up one for each call; after that the calls succeed.
    if (!results_.empty()) {
        code = results_.front();
        results_.pop_front();
    }
    std::weak_ptr<int> alive = generation_;
    // The answer comes in a loop task, not inside this call, and carries the tags without
    // duplicates.
    RunLoop::main().post([alive, code, unique, alias, callback = std::move(callback)] {
        if (alive.expired() || !callback) return;
        callback(code, unique, alias);
    });
}

void PushClient::deliverMessage(const std::string& title, const std::string& content,
                                const nlohmann::json& extras) {
    postLater(generation_, kNetworkDidReceiveMessageNotification,
              {{"title", title}, {"content", content}, {"extras", extras.is_null() ? nlohmann::json::object() : extras}});
}

void PushClient::deliverUserInfo(const nlohmann::json& userInfo) {
    postLater(generation_, kNetworkDidReceiveMessageNotification, userInfo);
}

void PushClient::closeConnection() { postLater(generation_, kNetworkDidCloseNotification); }

void PushClient::reportError(const nlohmann::json& info) { postLater(generation_, kServiceErrorNotification, info); }

void PushClient::reset() {
    connection_.reset();  // joins its thread
    *this = PushClient();
}

}  // namespace os
