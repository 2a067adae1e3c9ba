#pragma once
// The push service on 127.0.0.1 (OS-chosen port unless one is given). Apps
// connect and say "HELLO <registration id>"; every message the server sends
// goes to each connected app as one line of JSON, the message's userInfo
// {"title", "content", "extras": {"fireno", "whereflag", "time"}}. A sender
// (push-sender send, or sendTo) connects and writes "SEND <json>"; the
// server hands the message to every app and answers "OK <apps reached>",
// or "ERR <reason>" for a line it cannot use. One thread accepts, one thread
// serves each connection.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace peers {

class PushServer {
public:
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
    void stop();
    uint16_t port() const { return port_; }
    // "127.0.0.1:PORT": what the app's push client is given.
    std::string address() const;

    // To every connected app; returns how many it reached.
    int send(const nlohmann::json& userInfo);
    // A raw line (without its line end) to every app.
    int sendLine(const std::string& line);
    // Many lines in one write, as a server flushing its queue sends them:
    // `block` holds them, each with its line end. Like every send it waits
    // while an app reads no more (the server's lock held meanwhile).
    int sendBlock(const std::string& block);

    std::size_t clients() const;
    // Apps that said hello since the start, also those gone since.
    std::size_t hellos() const;
    bool waitClients(std::size_t n, int timeoutMs = 10000) const;
    // Registration ids of the connected apps, in the order they said hello.
    std::vector<std::string> registrations() const;

    // As a sender: hands the message to the server at HOST:PORT. Returns the
    // apps it reached, or -1 with the reason in `error`.
    static int sendTo(const std::string& hostPort, const nlohmann::json& userInfo, std::string* error = nullptr);

private:
    struct Client {
        int fd;
        std::string registration;
    };
    void acceptLoop();
    void serve(int fd);

    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::vector<Client> clients_;
    std::size_t hellos_ = 0;
    std::vector<int> fds_;  // every open connection
    std::vector<std::thread> workers_;
    std::thread acceptor_;
    std::atomic<bool> running_{false};
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
};

}  // namespace peers
