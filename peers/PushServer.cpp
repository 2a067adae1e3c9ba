#include "peers/PushServer.h"
#include "peers/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <sstream>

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
    if (!LoopbackListener::open(static_cast<uint16_t>(port), 1024, listenFd_, port_, wake_)) return false;
    ::fcntl(listenFd_, F_SETFL, ::fcntl(listenFd_, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> lock(mu_);
        traffic_.queuedBytes = 0;
    }
    running_ = true;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void PushServer::stop() {
    if (!running_.exchange(false)) return;
    wakeLoop();
    thread_.join();
    std::lock_guard<std::mutex> lock(mu_);  // a sender wakes the loop with it held
    changed_.notify_all();  // senders waiting for room give up
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listenFd_ = wake_[0] = wake_[1] = -1;
}

void PushServer::setClock(std::function<double()> clock) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        clock_ = std::move(clock);
    }
    wakeLoop();
}

void PushServer::setIdleTimeout(double seconds) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        idleTimeout_ = seconds;
    }
    wakeLoop();
}

double PushServer::now() const {
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double PushServer::closeIdle() {
    const double t = now();
    double next = -1;
    auto soonest = [&next](double left) {
        if (next < 0 || left < next) next = left;
    };
    std::vector<int> expired;
    for (auto& [fd, c] : connections_) {
        if (c.held) {
            // Waits for apps that read nothing: answered at half the time-out,
            // then its answer has the time-out to be read.
            const double left = c.heldAt + idleTimeout_ / 2 - t;
            if (left > 0) {
                soonest(left);
                continue;
            }
            ++traffic_.letGo;
            answer(c, *c.held);
        }
        // A sender's line has the time-out from its connect; anything else
        // from the last it said (an answer: from when it was given).
        const double from = c.app || c.done ? c.since : c.connected;
        const double left = from + idleTimeout_ - t;
        if (left <= 0)
            expired.push_back(fd);
        else
            soonest(left);
    }
    for (int fd : expired) {
        ++traffic_.idleClosed;
        closeConnection(fd);
    }
    // Full with none to make room: an app may, once silent half the time-out.
    if (connections_.size() >= kMaxConnections && evictable() < 0)
        for (const auto& [fd, c] : connections_)
            if (c.app) soonest(std::max(0.0, std::min(c.since, c.readAt) + idleTimeout_ / 2 - t));
    traffic_.nextLook = next < 0 ? -1 : t + next;
    return next;
}

int PushServer::evictable() const {
    // One that said nothing, connected longest; else a held sender, held
    // longest; else an app silent half the time-out, silent longest.
    int best = -1;
    double bestSince = 0;
    auto consider = [&](int fd, double since) {
        if (best < 0 || since < bestSince) {
            best = fd;
            bestSince = since;
        }
    };
    for (const auto& [fd, c] : connections_)
        if (!c.app && !c.held && !c.done && c.in.empty()) consider(fd, c.connected);
    if (best >= 0) return best;
    for (const auto& [fd, c] : connections_)
        if (c.held) consider(fd, c.heldAt);
    if (best >= 0) return best;
    const double t = now();
    for (const auto& [fd, c] : connections_)
        if (c.app && t - c.since >= idleTimeout_ / 2) consider(fd, c.since);
    if (best >= 0) return best;
    // Whatever it says: an app that took no byte for half the time-out.
    for (const auto& [fd, c] : connections_)
        if (c.app && t - c.readAt >= idleTimeout_ / 2) consider(fd, c.readAt);
    return best;
}

void PushServer::evict(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    ++traffic_.evicted;
    if (c.held) {
        ++traffic_.letGo;
        answer(c, *c.held);
        writeTo(fd, c);  // one short line into a socket nothing was written to
    } else {
        ++traffic_.idleClosed;
        // One that said nothing yet may be a sender: it is answered all the same.
        if (!c.app && !c.done) {
            c.out = "ERR busy\n";
            writeTo(fd, c);
        }
    }
    closeConnection(fd);
}

std::string PushServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

void PushServer::wakeLoop() {
    char b = 1;
    if (wake_[1] >= 0) (void)!::write(wake_[1], &b, 1);  // a full pipe wakes the loop already
}

int PushServer::send(const nlohmann::json& userInfo) { return sendLine(os::Json::dump(userInfo)); }

int PushServer::sendLine(const std::string& line) { return sendBlock(line + "\n"); }

int PushServer::sendBlock(const std::string& block) {
    int reached = -1;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> marks;  // of its last piece, for each app that took it
    std::vector<std::uint64_t> first;                            // apps that took its first piece
    for (std::size_t at = 0; at < block.size();) {
        // A piece of whole lines (or one long line), well below the queue's bound.
        std::size_t end = std::min(block.size(), at + kMaxQueuedBytes / 4);
        if (end < block.size()) {
            std::size_t lineEnd = block.rfind('\n', end - 1);
            if (lineEnd == std::string::npos || lineEnd < at) lineEnd = block.find('\n', end);
            end = lineEnd == std::string::npos ? block.size() : lineEnd + 1;
        }
        auto piece = std::make_shared<const std::string>(block.substr(at, end - at));
        at = end;
        std::unique_lock<std::mutex> lock(mu_);
        if (!running_) break;
        auto p = admit(piece, -1);
        wakeLoop();
        if (p->remaining > 0) {
            ++traffic_.heldBack;
            ++waitingSends_;
            changed_.wait(lock, [&] { return p->remaining == 0 || !running_; });
            --waitingSends_;
            if (p->remaining > 0) break;  // stopped
        }
        if (reached < 0) {
            reached = p->queued;
            for (const auto& m : p->marks) first.push_back(m.first);
        }
        marks = p->marks;
        if (p->queued == 0) break;  // no app to take the rest either
    }
    // Reached: the apps that took its first piece and have been written its last.
    std::unique_lock<std::mutex> lock(mu_);
    int written = 0;
    auto writtenAll = [&] {
        written = 0;
        for (const auto& entry : marks) {
            const auto serial = entry.first;
            const auto mark = entry.second;
            if (std::find(first.begin(), first.end(), serial) == first.end()) continue;
            auto it = std::find_if(connections_.begin(), connections_.end(),
                                   [serial](const auto& c) { return c.second.serial == serial; });
            if (it == connections_.end()) continue;  // gone
            if (it->second.writtenTotal < mark) return !running_.load();
            ++written;
        }
        return true;
    };
    if (!writtenAll()) {
        ++waitingSends_;
        changed_.wait(lock, writtenAll);
        --waitingSends_;
    }
    return written;
}

int PushServer::appsLocked() const { return static_cast<int>(appOrder_.size()); }

std::shared_ptr<PushServer::Pending> PushServer::admit(std::shared_ptr<const std::string> bytes, int sender) {
    auto p = std::make_shared<Pending>();
    p->bytes = std::move(bytes);
    p->lines = static_cast<std::size_t>(std::count(p->bytes->begin(), p->bytes->end(), '\n'));
    p->sender = sender;
    if (sender >= 0) p->senderSerial = connections_[sender].serial;
    // A sender's line is not kept for an app that has too much waiting
    // already; a send call in this process waits with its own.
    const std::size_t size = p->bytes->size();
    std::vector<Connection*> apps;
    for (int fd : appOrder_) {
        Connection& app = connections_[fd];
        if (sender >= 0 && app.waitingBytes > 0 && app.waitingBytes + size > kMaxWaitingBytes) {
            ++p->missed;
            ++traffic_.missed;
        } else {
            apps.push_back(&app);
        }
    }
    p->remaining = static_cast<int>(apps.size());
    for (Connection* app : apps) {
        app->waiting.push_back(p);
        app->waitingBytes += size;
        fill(*app);
    }
    return p;
}

void PushServer::fill(Connection& app) {
    while (!app.waiting.empty()) {
        auto p = app.waiting.front();
        const std::size_t size = p->bytes->size();
        if (app.queuedBytes > 0 && app.queuedBytes + size > kMaxQueuedBytes) break;
        app.waiting.pop_front();
        app.waitingBytes -= size;
        app.queue.push_back(p->bytes);
        app.queuedBytes += size;
        app.queuedTotal += size;
        p->marks.emplace_back(app.serial, app.queuedTotal);
        ++p->queued;
        settle(*p);
    }
    noteQueued();
}

void PushServer::settle(Pending& p) {
    if (--p.remaining > 0) return;
    if (p.queued > 0) traffic_.lines += p.lines;
    if (p.sender >= 0) {
        auto it = connections_.find(p.sender);
        if (it != connections_.end() && it->second.serial == p.senderSerial && it->second.held)
            answer(it->second, p);
    }
    changed_.notify_all();
}

void PushServer::answer(Connection& c, const Pending& p) {
    // The apps that took it or that it waits for, then how many of them it
    // waits for and how many it was not kept for.
    std::string text = "OK " + std::to_string(p.queued + p.remaining);
    if (p.remaining > 0) text += " WAITING " + std::to_string(p.remaining);
    if (p.missed > 0) text += " MISSED " + std::to_string(p.missed);
    c.out = text + "\n";
    c.done = true;
    if (c.held) {
        c.held.reset();
        --heldSenders_;
    }
    c.since = now();  // its answer has the time-out to be read
}

void PushServer::noteQueued() {
    std::size_t most = 0;
    for (int fd : appOrder_) most = std::max(most, connections_[fd].queuedBytes);
    traffic_.queuedBytes = most;
    traffic_.peakQueuedBytes = std::max(traffic_.peakQueuedBytes, most);
}

std::size_t PushServer::clients() const {
    std::lock_guard<std::mutex> lock(mu_);
    return appOrder_.size();
}

std::size_t PushServer::hellos() const {
    std::lock_guard<std::mutex> lock(mu_);
    return hellos_;
}

bool PushServer::waitClients(std::size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return appOrder_.size() >= n; });
}

std::vector<std::string> PushServer::registrations() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (int fd : appOrder_) out.push_back(connections_.at(fd).registration);
    return out;
}

PushServer::Traffic PushServer::traffic() const {
    std::lock_guard<std::mutex> lock(mu_);
    Traffic t = traffic_;
    t.connections = connections_.size();
    t.waiting = heldSenders_ + waitingSends_;
    return t;
}

void PushServer::loop() {
    pthread_setname_np(pthread_self(), "push-server");
    std::vector<pollfd> fds;
    while (running_) {
        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        int timeoutMs = -1;
        {
            std::lock_guard<std::mutex> lock(mu_);
            const double next = closeIdle();
            if (next >= 0) timeoutMs = static_cast<int>(std::min(next, 3600.0) * 1000) + 1;
            // Past the bound, new connections wait in the backlog unless one
            // can make room.
            const bool room = connections_.size() < kMaxConnections || evictable() >= 0;
            fds.push_back({room ? listenFd_ : -1, POLLIN, 0});
            for (const auto& [fd, c] : connections_) {
                short events = 0;
                // A held sender is not read: it waits for its answer.
                if (c.app || (!c.held && !c.done)) events |= POLLIN;
                if (!c.out.empty() || (c.app && c.queuedBytes > 0)) events |= POLLOUT;
                fds.push_back({fd, events, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            char buf[64];
            while (::read(wake_[0], buf, sizeof buf) > 0) {
            }
        }
        std::lock_guard<std::mutex> lock(mu_);
        if (fds[1].revents & POLLIN) {
            for (;;) {
                int making = -1;  // the connection that makes room
                if (connections_.size() >= kMaxConnections && (making = evictable()) < 0) break;
                int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) break;
                // Closed after the accept: no newcomer of this turn takes the
                // number of a connection polled this turn.
                if (making >= 0) evict(making);
                connections_[fd] = Connection{};
                connections_[fd].serial = ++serials_;
                connections_[fd].connected = connections_[fd].since = now();
                if (making >= 0) break;  // a further accept could take its number
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            auto it = connections_.find(fd);
            if (it == connections_.end()) continue;
            Connection& c = it->second;
            const short ev = fds[i].revents;
            bool keep = !(ev & (POLLERR | POLLNVAL));
            if (keep && (ev & (POLLIN | POLLHUP))) keep = readFrom(fd, c);
            if (keep && (!c.out.empty() || (c.app && c.queuedBytes > 0))) keep = writeTo(fd, c);
            if (!keep || (c.done && c.out.empty() && !c.held)) closeConnection(fd);
        }
        noteQueued();
        changed_.notify_all();  // what was written, for senders waiting on it
    }
    std::lock_guard<std::mutex> lock(mu_);
    while (!connections_.empty()) closeConnection(connections_.begin()->first);
}

bool PushServer::readFrom(int fd, Connection& c) {
    char buf[16 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.since = now();
        ++traffic_.heard;
        // An app says it is there (PING), and a sender says one line: the rest is ignored.
        if (c.app || c.done || c.held) continue;
        c.in.append(buf, static_cast<std::size_t>(n));
        std::size_t nl = c.in.find('\n');
        if (nl == std::string::npos) {
            if (c.in.size() > kMaxLine) return false;
            continue;
        }
        std::string line = c.in.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        c.in.clear();
        handleLine(fd, c, line);
    }
}

void PushServer::handleLine(int fd, Connection& c, const std::string& line) {
    if (line.rfind("HELLO", 0) == 0) {
        c.app = true;
        c.readAt = now();
        c.registration = line.size() > 6 ? line.substr(6) : std::string();
        int buffer = kAppSendBuffer;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        appOrder_.push_back(fd);
        ++hellos_;
        changed_.notify_all();
    } else if (line.rfind("SEND ", 0) == 0) {
        ++traffic_.sendLines;
        auto info = os::Json::parse(line.substr(5));
        if (info && info->is_object()) {
            auto p = admit(std::make_shared<const std::string>(os::Json::dump(*info) + "\n"), fd);
            if (p->remaining > 0) {
                c.held = p;
                c.heldAt = now();
                ++heldSenders_;
                ++traffic_.heldBack;
            } else {
                answer(c, *p);
            }
        } else {
            c.out = "ERR not a JSON object\n";
            c.done = true;
        }
    } else {
        c.out = "ERR expected HELLO or SEND\n";
        c.done = true;
    }
}

bool PushServer::writeTo(int fd, Connection& c) {
    while (!c.out.empty()) {
        ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.out.erase(0, static_cast<std::size_t>(n));
    }
    while (c.app && c.queuedBytes > 0) {
        // The app's pieces in one gathering write.
        iovec parts[64];
        int count = 0;
        std::size_t skip = c.offset;
        for (const auto& piece : c.queue) {
            parts[count++] = {const_cast<char*>(piece->data()) + skip, piece->size() - skip};
            skip = 0;
            if (count == 64) break;
        }
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        std::size_t left = static_cast<std::size_t>(n);
        if (left > 0) c.readAt = now();
        c.writtenTotal += left;
        c.queuedBytes -= left;
        while (left > 0) {
            const std::size_t rest = c.queue.front()->size() - c.offset;
            if (left < rest) {
                c.offset += left;
                break;
            }
            left -= rest;
            c.offset = 0;
            c.queue.pop_front();
        }
        fill(c);
    }
    return true;
}

void PushServer::closeConnection(int fd) {
    auto it = connections_.find(fd);
    if (it != connections_.end()) {
        // What waited for this app goes on without it.
        std::deque<std::shared_ptr<Pending>> waiting = std::move(it->second.waiting);
        if (it->second.held) --heldSenders_;
        connections_.erase(it);
        std::erase(appOrder_, fd);
        for (auto& p : waiting) settle(*p);
    }
    ::close(fd);
    changed_.notify_all();
}

int PushServer::sendTo(const std::string& hostPort, const nlohmann::json& userInfo, std::string* error,
                       Outcome* outcome) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return -1;
    };
    int fd = os::LineSocket::connectTo(hostPort);
    if (fd < 0) return fail("cannot connect to " + hostPort);
    // The server answers within its time-out; this only guards against one that never does.
    timeval limit{static_cast<time_t>(2 * kIdleTimeout), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string pending, answer;
    bool ok = os::LineSocket::sendAll(fd, "SEND " + os::Json::dump(userInfo) + "\n") &&
              os::LineSocket::readLine(fd, pending, answer, kMaxLine);
    ::close(fd);
    if (!ok) return fail("no answer from " + hostPort);
    if (answer.rfind("OK ", 0) != 0) return fail(answer);
    // "OK <apps>", then "WAITING <n>" and "MISSED <n>" where they apply.
    std::istringstream words(answer.substr(3));
    long n = -1;
    Outcome said;
    if (!(words >> n) || n < 0) return fail("bad answer: " + answer);
    for (std::string word; words >> word;) {
        int count = 0;
        if (!(words >> count) || count < 0 || (word != "WAITING" && word != "MISSED"))
            return fail("bad answer: " + answer);
        (word == "WAITING" ? said.waiting : said.missed) = count;
    }
    if (outcome) *outcome = said;
    return static_cast<int>(n);
}

}  // namespace peers
