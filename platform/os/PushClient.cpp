#include "os/PushClient.h"

#include <netdb.h>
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
#include <mutex>
#include <thread>

#include "os/Json.h"
#include "os/LineSocket.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"

namespace os {

namespace {

// `held` lives as long as the posted task.
void postLater(const std::weak_ptr<int>& alive, std::string name, nlohmann::json info = nullptr,
               std::shared_ptr<void> held = nullptr) {
    RunLoop::main().post([alive, name = std::move(name), info = std::move(info), held = std::move(held)] {
        if (alive.expired()) return;
        NotificationCenter::defaultCenter().postNotification(name, info);
    });
}

}  // namespace

// The messages the connection has posted to the run loop and not yet seen
// handled; each posted message holds a Ticket until its task is gone.
struct PushClient::Backlog {
    std::mutex mu;
    std::condition_variable room;  // the reader may go on
    Traffic traffic;
    bool waiting = false;
    bool held = false;  // the app takes no more for now
    std::size_t waitingWith = 0;  // the bytes of the message the reader holds

    struct Ticket {
        Ticket(std::shared_ptr<Backlog> b, std::size_t n) : backlog(std::move(b)), bytes(n) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        const std::shared_ptr<Backlog> backlog;
        const std::size_t bytes;
        ~Ticket() {
            bool wake;
            {
                std::lock_guard lock(backlog->mu);
                --backlog->traffic.queued;
                backlog->traffic.queuedBytes -= bytes;
                wake = backlog->waiting && backlog->drained(backlog->waitingWith);
            }
            if (wake) backlog->room.notify_all();
        }
    };

    bool fits(std::size_t bytes) const {
        if (held) return false;
        return traffic.queued < kMaxQueuedMessages && traffic.queuedBytes + bytes <= kMaxQueuedBytes;
    }
    // After a wait the reader goes on once the app has taken half, not at
    // each message it takes.
    bool drained(std::size_t bytes) const {
        if (held) return false;
        return traffic.queued == 0 ||
               (traffic.queued <= kMaxQueuedMessages / 2 && traffic.queuedBytes + bytes <= kMaxQueuedBytes / 2);
    }

    // A message of `bytes` was read: waits until it fits, then a ticket;
    // nothing when `halted` ends the wait first.
    static std::shared_ptr<Ticket> admit(const std::shared_ptr<Backlog>& self, std::size_t bytes,
                                         const std::atomic<bool>& halted) {
        {
            std::unique_lock lock(self->mu);
            Traffic& t = self->traffic;
            if (!self->fits(bytes)) {
                ++t.heldBack;
                self->waiting = true;
                self->waitingWith = bytes;
                self->room.wait(lock, [&] { return halted || self->drained(bytes); });
                self->waiting = false;
                if (halted) return nullptr;
            }
            ++t.received;
            ++t.queued;
            t.queuedBytes += bytes;
            t.peakQueued = std::max(t.peakQueued, t.queued);
            t.peakQueuedBytes = std::max(t.peakQueuedBytes, t.queuedBytes);
        }
        return std::make_shared<Ticket>(self, bytes);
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
               std::weak_ptr<int> alive, std::shared_ptr<Backlog> backlog)
        : host_(std::move(host)),
          port_(std::move(port)),
          registrationID_(std::move(registrationID)),
          reconnect_(reconnect),
          keepAlive_(keepAlive),
          alive_(std::move(alive)),
          backlog_(std::move(backlog)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Connection() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            stopping_ = true;
            if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        }
        cv_.notify_all();
        // A reader waiting for the app gives up the message it holds.
        halted_ = true;
        { std::lock_guard lock(backlog_->mu); }
        backlog_->room.notify_all();
        thread_.join();
    }
    bool connected() const { return connected_; }

private:
    void run() {
        bool reported = false;
        for (;;) {
            int fd = LineSocket::connectTo(host_, port_);
            {
                std::lock_guard<std::mutex> lock(mu_);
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
                    std::lock_guard<std::mutex> lock(mu_);
                    fd_ = -1;
                    ::close(fd);
                    if (stopping_) return;
                }
                post(kNetworkDidCloseNotification, nullptr);
            } else if (!reported) {
                std::printf("push: cannot reach %s:%s; trying again every %.1f s\n", host_.c_str(), port_.c_str(),
                            reconnect_);
                reported = true;
            }
            std::unique_lock<std::mutex> lock(mu_);
            cv_.wait_for(lock, std::chrono::duration<double>(reconnect_), [this] { return stopping_; });
            if (stopping_) return;
        }
    }

    // Until the peer closes, an error, or an overlong line.
    void readLines(int fd) {
        std::string pending, text;
        while (LineSocket::readLine(fd, pending, text, kMaxLineBytes) && !halted_) line(std::move(text));
        if (pending.size() > kMaxLineBytes)
            std::printf("push: a line longer than %zu bytes; closing the connection\n", kMaxLineBytes);
        refusedRunEnds();
    }

    void line(std::string text) {
        if (text.empty()) return;
        auto message = readMessage(text);
        if (!message) return refuse(text.size());
        refusedRunEnds();
        auto ticket = Backlog::admit(backlog_, text.size(), halted_);
        if (!ticket) return;
        postLater(alive_, kNetworkDidReceiveMessageNotification, std::move(message).value(), std::move(ticket));
    }

    // One log line when refusing starts, one with the count when it ends.
    void refuse(std::size_t bytes) {
        backlog_->refused();
        if (refusedRun_++ > 0) return;
        if (bytes > kMaxMessageBytes)
            std::printf("push: refused a message of %zu bytes (at most %zu)\n", bytes, kMaxMessageBytes);
        else
            std::printf("push: refused a line that is not a JSON object\n");
    }
    void refusedRunEnds() {
        if (refusedRun_ > 1) std::printf("push: %zu lines refused in a row\n", refusedRun_);
        refusedRun_ = 0;
    }

    void post(const char* name, nlohmann::json info) { postLater(alive_, name, std::move(info)); }

    const std::string host_, port_, registrationID_;
    const double reconnect_;
    const KeepAlive keepAlive_;
    const std::weak_ptr<int> alive_;
    const std::shared_ptr<Backlog> backlog_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    int fd_ = -1;
    std::atomic<bool> connected_{false};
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

void PushClient::setupWithOption(const nlohmann::json& launchOptions) {
    launchOptions_ = launchOptions;
    setUp_ = true;
    if (registrationID_.empty()) registrationID_ = "local-registration";
    postLater(generation_, kNetworkDidSetupNotification);
    postLater(generation_, kNetworkDidRegisterNotification, {{"RegistrationID", registrationID_}});
    postLater(generation_, kNetworkDidLoginNotification);

    std::string address = serverAddress_;
    if (address.empty())
        if (const char* env = std::getenv(kServerEnvironment)) address = env;
    connection_.reset();
    if (address.empty()) return;
    std::string host, port;
    if (!LineSocket::splitHostPort(address, host, port)) {
        std::printf("push: server address \"%s\" is not HOST:PORT\n", address.c_str());
        return;
    }
    if (!backlog_) backlog_ = std::make_shared<Backlog>();
    connection_ =
        std::make_shared<Connection>(host, port, registrationID_, reconnectInterval_, keepAlive_, generation_, backlog_);
}

void PushClient::holdBack(bool hold) {
    if (!backlog_) backlog_ = std::make_shared<Backlog>();
    {
        std::lock_guard lock(backlog_->mu);
        if (backlog_->held == hold) return;
        backlog_->held = hold;
    }
    std::printf(hold ? "push: the app takes no more messages for now; the server holds them\n"
                     : "push: the app takes messages again\n");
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

std::optional<nlohmann::json> PushClient::readMessage(const std::string& line) {
    if (line.size() > kMaxMessageBytes) return std::nullopt;
    auto parsed = Json::parse(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(parsed).value();
}

bool PushClient::isConnected() const { return connection_ && connection_->connected(); }

void PushClient::disconnect() { connection_.reset(); }

void PushClient::registerDeviceToken(const std::string& token) { deviceToken_ = token; }

void PushClient::setTags(const std::vector<std::string>& tags, const std::string& alias,
                         TagsAliasCallback callback) {
    std::vector<std::string> unique;
    for (const auto& t : tags)
        if (std::find(unique.begin(), unique.end(), t) == unique.end()) unique.push_back(t);
    calls_.push_back({unique, alias});
    int code = kResultOk;
    if (!results_.empty()) {
        code = results_.front();
        results_.pop_front();
    }
    std::weak_ptr<int> alive = generation_;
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
