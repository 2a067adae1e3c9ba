#include "peers/PushServer.h"
#include "peers/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>

#include "os/Json.h"
#include "os/LineSocket.h"

namespace peers {

namespace {

constexpr std::size_t kMaxLine = 64 * 1024;

}  // namespace

nlohmann::json PushServer::message(const std::string& title, const std::string& content, const std::string& fireno,
                                   const std::string& whereflag, const std::string& time) {
    nlohmann::json extras = nlohmann::json::object();
    if (!fireno.empty()) extras["fireno"] = fireno;
    if (!whereflag.empty()) extras["whereflag"] = whereflag;
    if (!time.empty()) extras["time"] = time;
    nlohmann::json info = {{"extras", extras}};
    if (!title.empty()) info["title"] = title;
    if (!content.empty()) info["content"] = content;
    return info;
}

nlohmann::json PushServer::demoFireAlarm(const std::string& time) {
    return message("火警", "滨江大厦 A座1层大堂 点型感烟探测器报警", "HJ20261212001", "0", time);
}

nlohmann::json PushServer::demoFault(const std::string& time) {
    return message("故障", "滨江大厦 A座1层大堂 点型感烟探测器故障", "GZ20261212001", "1", time);
}

PushServer::PushServer() = default;

PushServer::~PushServer() { stop(); }

bool PushServer::start(int port) {
    if (running_) return true;
    if (!LoopbackListener::open(static_cast<uint16_t>(port), 64, listenFd_, port_, wake_)) return false;
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void PushServer::stop() {
    if (!running_.exchange(false)) return;
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);  // wakes its worker, which closes it
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listenFd_ = wake_[0] = wake_[1] = -1;
}

std::string PushServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

int PushServer::send(const nlohmann::json& userInfo) {
    return sendLine(os::Json::dump(userInfo));
}

int PushServer::sendLine(const std::string& line) { return sendBlock(line + "\n"); }

int PushServer::sendBlock(const std::string& block) {
    std::lock_guard<std::mutex> lock(mu_);
    int reached = 0;
    for (const auto& c : clients_)
        if (os::LineSocket::sendAll(c.fd, block)) ++reached;
    return reached;
}

std::size_t PushServer::clients() const {
    std::lock_guard<std::mutex> lock(mu_);
    return clients_.size();
}

std::size_t PushServer::hellos() const {
    std::lock_guard<std::mutex> lock(mu_);
    return hellos_;
}

bool PushServer::waitClients(std::size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return clients_.size() >= n; });
}

std::vector<std::string> PushServer::registrations() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& c : clients_) out.push_back(c.registration);
    return out;
}

void PushServer::acceptLoop() {
    while (running_) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (::poll(fds, 2, 200) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (!(fds[1].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mu_);
        fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void PushServer::serve(int fd) {
    std::string pending, line;
    if (os::LineSocket::readLine(fd, pending, line, kMaxLine)) {
        if (line.rfind("HELLO", 0) == 0) {
            std::string id = line.size() > 6 ? line.substr(6) : std::string();
            {
                std::lock_guard<std::mutex> lock(mu_);
                clients_.push_back({fd, id});
                ++hellos_;
            }
            changed_.notify_all();
            // An app only listens; what it writes is read and ignored until it goes.
            while (os::LineSocket::readLine(fd, pending, line, kMaxLine)) {
            }
            std::lock_guard<std::mutex> lock(mu_);
            std::erase_if(clients_, [fd](const Client& c) { return c.fd == fd; });
        } else if (line.rfind("SEND ", 0) == 0) {
            auto info = os::Json::parse(line.substr(5));
            if (info && info->is_object())
                os::LineSocket::sendAll(fd, "OK " + std::to_string(send(*info)) + "\n");
            else
                os::LineSocket::sendAll(fd, "ERR not a JSON object\n");
        } else {
            os::LineSocket::sendAll(fd, "ERR expected HELLO or SEND\n");
        }
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        std::erase(fds_, fd);
        ::close(fd);
    }
    changed_.notify_all();
}

int PushServer::sendTo(const std::string& hostPort, const nlohmann::json& userInfo, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return -1;
    };
    int fd = os::LineSocket::connectTo(hostPort);
    if (fd < 0) return fail("cannot connect to " + hostPort);
    std::string pending, answer;
    bool ok = os::LineSocket::sendAll(fd, "SEND " + os::Json::dump(userInfo) + "\n") &&
              os::LineSocket::readLine(fd, pending, answer, kMaxLine);
    ::close(fd);
    if (!ok) return fail("no answer from " + hostPort);
    if (answer.rfind("OK ", 0) != 0) return fail(answer);
    char* end = nullptr;
    long n = std::strtol(answer.c_str() + 3, &end, 10);
    if (end == answer.c_str() + 3 || n < 0) return fail("bad answer: " + answer);
    return static_cast<int>(n);
}

}  // namespace peers
