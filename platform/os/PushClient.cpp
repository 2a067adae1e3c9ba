#include "os/PushClient.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "os/Json.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"

namespace os {

namespace {

void postLater(const std::weak_ptr<int>& alive, std::string name, nlohmann::json info = nullptr) {
    RunLoop::main().post([alive, name = std::move(name), info = std::move(info)] {
        if (alive.expired()) return;
        NotificationCenter::defaultCenter().postNotification(name, info);
    });
}

// "HOST:PORT" split at its last colon; false when either part is missing.
bool splitHostPort(const std::string& text, std::string& host, std::string& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    return true;
}

int connectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    return fd;
}

bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// The connection to the push server, on its own thread; what it receives is
// posted to the run loop.
class PushClient::Connection {
public:
    Connection(std::string host, std::string port, std::string registrationID, double reconnect,
               std::weak_ptr<int> alive)
        : host_(std::move(host)),
          port_(std::move(port)),
          registrationID_(std::move(registrationID)),
          reconnect_(reconnect),
          alive_(std::move(alive)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Connection() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            stopping_ = true;
            if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        }
        cv_.notify_all();
        thread_.join();
    }
    bool connected() const { return connected_; }

private:
    void run() {
        bool reported = false;
        for (;;) {
            int fd = connectTo(host_, port_);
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
                if (sendAll(fd, "HELLO " + registrationID_ + "\n")) readLines(fd);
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
        std::string buffer;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t start = 0, end;
            while ((end = buffer.find('\n', start)) != std::string::npos) {
                line(buffer.substr(start, end - start));
                start = end + 1;
            }
            buffer.erase(0, start);
            if (buffer.size() > kMaxLineBytes) {
                std::printf("push: a line longer than %zu bytes; closing the connection\n", kMaxLineBytes);
                return;
            }
        }
    }

    void line(std::string text) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) return;
        auto parsed = Json::parse(text);
        if (!parsed || !parsed->is_object()) {
            std::printf("push: dropped a line that is not a message\n");
            return;
        }
        post(kNetworkDidReceiveMessageNotification, std::move(parsed).value());
    }

    void post(const char* name, nlohmann::json info) { postLater(alive_, name, std::move(info)); }

    const std::string host_, port_, registrationID_;
    const double reconnect_;
    const std::weak_ptr<int> alive_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    int fd_ = -1;
    std::atomic<bool> connected_{false};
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
    if (!splitHostPort(address, host, port)) {
        std::printf("push: server address \"%s\" is not HOST:PORT\n", address.c_str());
        return;
    }
    connection_ = std::make_shared<Connection>(host, port, registrationID_, reconnectInterval_, generation_);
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
