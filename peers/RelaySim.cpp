/*
 * Plays the relay end of a device login over real loopback sockets. start opens the listener and
 * runs acceptLoop, which gives each connection a worker thread in serve; serve reads one request,
 * takes a script, records the request, answers, and then carries, holds or drops the connection.
 * Scripts, cameras, counters, descriptors and the worker table are shared by these threads and the
 * caller under lock_, and changed_ wakes the wait methods when a count grows. stop has to end the
 * acceptor before the workers, since the acceptor is what adds workers.
 */
#include "peers/RelaySim.h"
#include "peers/BigEndian.h"
#include "peers/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace peers {

namespace {

// The length field comes from the client, so serve tests it against this before sizing a buffer:
// 65536 is still read, 65537 ends the connection unanswered.
constexpr uint32_t k_max_request = 64 * 1024;

// Loops because recv may hand over fewer bytes than asked for. A close before n bytes counts as
// failure, and an n of 0 succeeds without touching the socket, which is how an empty body passes.
bool readAll(int fd, void* data, size_t n)
{
    auto* p = static_cast<char*>(data);
    while (n) {
        ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // could end the whole process.
        ssize_t w = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        at += static_cast<size_t>(w);
    }
    return true;
}

std::string reply(uint32_t param, const std::string& body)
{
    std::string out;
    // The answer repeats the request's command with the high bit set, 0x8000060D. Length and param
    // complete the header, so an empty body leaves a reply of the header alone.
    put32(out, 1549u | 0x80000000u);
    put32(out, static_cast<uint32_t>(body.size()));
    put32(out, param);
    return out + body;
}

const char k_decl[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";

RelaySim::Script make(RelaySim::Action action, std::string body, uint32_t param)
{
    RelaySim::Script s;
    s.action = action;
    s.body = std::move(body);
    s.param = param;
    return s;
}

} // namespace

RelaySim::Script RelaySim::accept(std::string body)
{
    return make(Action::accept, std::move(body), 0);
}

RelaySim::Script RelaySim::acceptVersion(int version)
{
    return accept(std::string(k_decl) + "<Message>\n    <Ver>" + (version == 2 ? "2.0" : "1.0") +
                  "</Ver>\n</Message>\n");
}

// With a param of 0 this sends the same bytes as an accept with an empty body, but serve then
// closes the connection.
RelaySim::Script RelaySim::refuse(uint32_t param)
{
    return make(Action::refuse, std::string(), param);
}

RelaySim::Script RelaySim::stall()
{
    return make(Action::stall, std::string(), 0);
}

RelaySim::Script RelaySim::close()
{
    return make(Action::close, std::string(), 0);
}

RelaySim::Script RelaySim::raw(std::string bytes)
{
    return make(Action::raw, std::move(bytes), 0);
}

RelaySim::Script RelaySim::redirect(std::optional<std::string> addr, std::optional<uint16_t> port,
                                    std::optional<std::string> addr_local, std::optional<uint16_t> port_local)
{
    std::string body = std::string(k_decl) + "<Message>\n    <redirect>\n";
    // A value that is not given leaves its element out altogether instead of writing an empty one.
    if (addr)
        body += "        <addr>" + *addr + "</addr>\n";
    if (port)
        body += "        <port>" + std::to_string(*port) + "</port>\n";
    if (addr_local)
        body += "        <addr_local>" + *addr_local + "</addr_local>\n";
    if (port_local)
        body += "        <port_local>" + std::to_string(*port_local) + "</port_local>\n";
    body += "    </redirect>\n</Message>\n";
    return make(Action::redirect, body, 0);
}

RelaySim::RelaySim() = default;

RelaySim::~RelaySim()
{
    stop();
}

bool RelaySim::start()
{
    if (running_)
        return true;
    if (!LoopbackListener::open(0, 1024, listen_fd_, port_, wake_))
        return false;
    // Set before the thread exists, because acceptLoop returns as soon as it reads false.
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void RelaySim::stop()
{
    // The exchange lets one call do the shutdown; a later one, such as the destructor's after an
    // explicit stop, returns here. From now on waiting gates give up and holdUntilClosed no longer
    // counts a close as the client's.
    if (!running_.exchange(false))
        return;
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    // Once the acceptor is gone no worker or descriptor can be added, so the sweep below reaches
    // them all.
    acceptor_.join();
    std::map<int, std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR); // wakes the worker; it closes the descriptor
        // The threads are moved out so that they can be joined without lock_, which each worker
        // still needs for its last steps in serve.
        workers.swap(workers_);
        finished_.clear();
    }
    for (auto& w : workers)
        w.second.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listen_fd_ = wake_[0] = wake_[1] = -1;
}

void RelaySim::setDefault(Script s)
{
    std::lock_guard<std::mutex> guard(lock_);
    default_ = std::move(s);
}

void RelaySim::push(Script s)
{
    std::lock_guard<std::mutex> guard(lock_);
    scripts_.push_back(std::move(s));
}

void RelaySim::setCamera(uint16_t port)
{
    std::lock_guard<std::mutex> guard(lock_);
    camera_port_ = port;
}

void RelaySim::setCamera(const std::string& sn, uint16_t port)
{
    std::lock_guard<std::mutex> guard(lock_);
    cameras_by_sn_[sn] = port;
}

void RelaySim::requireCredentials(const CameraSim::AuthConfig& config)
{
    std::lock_guard<std::mutex> guard(lock_);
    check_ = true;
    credentials_ = config;
}

size_t RelaySim::connectionsAccepted() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_;
}

std::vector<CameraSim::AuthRequest> RelaySim::requests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool RelaySim::waitRequests(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate is tested under lock_ before sleeping, so requests that arrived earlier count
    // too; false means the time ran out first.
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= n; });
}

bool RelaySim::waitConnections(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return accepted_ >= n; });
}

RelaySim::Script RelaySim::nextScript()
{
    std::lock_guard<std::mutex> guard(lock_);
    // The default is copied and stays in place for later connections, while a queued script is
    // used up.
    if (scripts_.empty())
        return default_;
    Script s = std::move(scripts_.front());
    scripts_.pop_front();
    return s;
}

void RelaySim::acceptLoop()
{
    while (running_) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        // The 200 ms limit makes the loop look at running_ again even without a wake byte. After
        // EINTR both revents are still 0, so the code falls through to the next round.
        if (::poll(fds, 2, 200) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        if (!(fds[1].revents & POLLIN))
            continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::lock_guard<std::mutex> guard(lock_);
        // Workers that returned are joined here, so that a long run does not
        // keep every finished thread's stack.
        for (int done : finished_) {
            // An id may be missing here after a restart: stop takes the table away while workers
            // still report themselves finished. Ids go on counting across restarts, so an old one
            // cannot match a new worker.
            auto w = workers_.find(done);
            if (w != workers_.end()) {
                // Joining under lock_ cannot deadlock, because a worker adds its id in its last
                // locked section and takes no lock afterwards.
                w->second.join();
                workers_.erase(w);
            }
        }
        finished_.clear();
        int id = static_cast<int>(accepted_++);
        fds_.push_back(fd);
        // lock_ is held until the worker is in the table, so even a very short connection cannot
        // report itself finished before it can be found.
        workers_.emplace(id, std::thread([this, fd, id] { serve(fd, id); }));
        changed_.notify_all();
    }
}

void RelaySim::serve(int fd, int id)
{
    unsigned char head[12];
    bool ok = readAll(fd, head, sizeof(head));
    uint32_t length = ok ? get32(head + 4) : 0;
    std::string body;
    if (ok && length <= k_max_request) {
        body.resize(length);
        ok = readAll(fd, body.data(), length);
    } else {
        ok = false;
    }
    // A script is taken even when the request could not be read, so a connection that breaks off
    // early still uses one up.
    Script script = nextScript();
    bool refused = false;
    uint16_t camera = 0;
    if (ok) {
        CameraSim::AuthRequest r;
        {
            std::lock_guard<std::mutex> guard(lock_);
            CameraSim::AuthConfig config = credentials_;
            r = CameraSim::readAuth(body, config);
            // The command number is compared only when credentials are required; otherwise any
            // 12-byte header with an acceptable length gets through.
            refused = check_ && (!r.valid || get32(head) != 1549);
            r.connection = id;
            camera = camera_port_;
            if (!cameras_by_sn_.empty()) {
                auto named = cameras_by_sn_.find(r.sn);
                if (named != cameras_by_sn_.end())
                    camera = named->second;
                else
                    refused = true;
            }
            // Recorded before the delay, the gate and the answer, so waitRequests can return while
            // the client is still waiting for its reply.
            requests_.push_back(r);
        }
        changed_.notify_all();
    }
    if (ok && script.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(script.delay_ms));
    if (ok && script.gate) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A stop or the time limit ends the wait as well, and the code then goes on to answer as
        // if the gate had opened.
        while (running_ && !script.gate() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failed check overrides the script, whose delay and gate have already been applied.
    if (ok && refused) {
        writeAll(fd, reply(1, std::string()));
    } else if (ok) {
        switch (script.action) {
        case Action::accept:
            if (writeAll(fd, reply(0, script.body)) && camera) {
                int cam = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(camera);
                if (cam >= 0 && ::connect(cam, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
                    carry(fd, cam);
                if (cam >= 0)
                    ::close(cam);
            } else if (!camera) {
                holdUntilClosed(fd); // nothing to carry to
            }
            break;
        case Action::redirect:
            writeAll(fd, reply(0, script.body));
            break;
        case Action::refuse:
            writeAll(fd, reply(script.param, std::string()));
            break;
        case Action::raw:
            writeAll(fd, script.body);
            break;
        case Action::stall:
            holdUntilClosed(fd);
            break;
        case Action::close:
            break;
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The descriptor leaves fds_ and is closed under one lock. Otherwise stop could shut down a
    // number that the system has already given to another socket.
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
    ::close(fd);
    finished_.push_back(id);
}

void RelaySim::holdUntilClosed(int fd)
{
    char sink[256];
    ssize_t n;
    while ((n = ::recv(fd, sink, sizeof(sink), 0)) > 0) {
    }
    // A recv of 0 is the peer's close, but stop's shutdown gives 0 too, hence the look at
    // running_. Errors such as a reset are not counted.
    if (n == 0 && running_) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++client_closed_;
        }
        changed_.notify_all();
    }
}

size_t RelaySim::closedByClient() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return client_closed_;
}

bool RelaySim::waitClosedByClient(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return client_closed_ >= n; });
}

void RelaySim::carry(int client, int camera)
{
    int on = 1;
    ::setsockopt(camera, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    char chunk[16384];
    for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {camera, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors are also passed to recv, which then reports the end; skipping
            // them would make poll return at once forever.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::recv(fds[i].fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return;
            // Index 1 - i is the opposite side, so one loop serves both directions. The end of
            // either side ends the whole carry.
            if (!writeAll(fds[1 - i].fd, std::string(chunk, static_cast<size_t>(n))))
                return;
        }
    }
}

} // namespace peers
