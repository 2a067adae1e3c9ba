/*
 * Runs the server side of the traversal exchange in threads, one per blocking job. start() opens
 * two listeners; acceptLoop hands each connection to serve, which cuts the bytes into records for
 * handle to note, answer or misbehave over. A paired camera's connection, whether taken by
 * cameraLoop or made by cameraConnect, ends in carry, which relays it to the camera. Settings and
 * the lists tests read sit behind lock_, which is not held while sending. Waiting threads look at
 * stopping_ about every 50 ms or sooner, and stop() joins them before it closes the listeners. A
 * camera has to be added before the NOTIFY-CONTROLLED that names it, or that is refused.
 */
#include "peers/NatServerSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace peers {

namespace {

// Type at 0, magic at 4, a 12-byte id at 8, the attribute count at 20, then attributes of 36 bytes
// from 24. Ten of them fill the record exactly: 24 + 10 * 36 = 384.
constexpr size_t k_record = 384;
constexpr uint32_t k_magic = 0x2112A442;

// Copies in host byte order; memcpy because the offset need not be aligned for T. The caller keeps
// at + sizeof(v) inside the string.
template <class T>
void put(std::string& r, size_t at, T v)
{
    std::memcpy(&r[at], &v, sizeof(v));
}

template <class T>
T get(const std::string& r, size_t at)
{
    T v;
    std::memcpy(&v, r.data() + at, sizeof(v));
    return v;
}

// The count comes from the peer, so it is capped at the ten attributes a record has room for;
// attr() then never reads past the end.
uint32_t attrCount(const std::string& r)
{
    uint32_t n = get<uint32_t>(r, 20);
    return n > 10 ? 10 : n;
}

// The 32 value bytes of the first attribute of that type, or empty.
std::string attr(const std::string& r, uint16_t type)
{
    for (uint32_t i = 0; i < attrCount(r); ++i) {
        // Attribute 1 starts at 24 + 36 = 60: its type at 60, its value at 64.
        size_t at = 24 + i * 36;
        if (get<uint16_t>(r, at) == type)
            return r.substr(at + 4, 32);
    }
    return std::string();
}

// Cuts the value at its first zero byte; a value with none keeps its full 32 characters, and a
// missing attribute gives an empty text.
std::string text(const std::string& value)
{
    return std::string(value.c_str());
}

// A value over 32 bytes is cut, and a shorter one keeps the zeros record() filled in. The record
// must hold fewer than ten attributes: an eleventh would start at 24 + 360 = 384, past its end.
void addAttr(std::string& r, uint16_t type, const std::string& value)
{
    uint32_t n = get<uint32_t>(r, 20);
    size_t at = 24 + n * 36;
    put<uint16_t>(r, at, type);
    std::memcpy(&r[at + 4], value.data(), std::min<size_t>(value.size(), 32));
    put<uint32_t>(r, 20, n + 1);
}

// The zero fill also sets the attribute count to 0, which addAttr() counts up from. The serial
// number goes in only through the transaction id; an answer that must name it adds 0xC004 as well.
std::string record(uint16_t type, const std::string& sn)
{
    std::string r(k_record, '\0');
    put<uint16_t>(r, 0, type);
    put<uint32_t>(r, 4, k_magic);
    std::string id = NatServerSim::tsxId(sn);
    std::memcpy(&r[8], id.data(), 12);
    return r;
}

// Port and address are stored in network order, unlike the fields written by put(): port 8000
// (0x1F40) becomes the bytes 1F 40 at offset 2.
std::string addrValue(const std::string& ip, uint16_t port)
{
    std::string v(32, '\0');
    v[1] = 1;
    uint16_t p = htons(port);
    std::memcpy(&v[2], &p, 2);
    in_addr a{};
    inet_pton(AF_INET, ip.c_str(), &a);
    std::memcpy(&v[4], &a.s_addr, 4);
    return v;
}

NatServerSim::Endpoint readAddr(const std::string& value)
{
    NatServerSim::Endpoint e;
    if (value.size() < 8)
        return e;
    uint16_t p;
    std::memcpy(&p, &value[2], 2);
    in_addr a;
    std::memcpy(&a.s_addr, &value[4], 4);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof(buf));
    e.ip = buf;
    e.port = ntohs(p);
    return e;
}

// Wall clock and not a steady one, because the values go out in records as seconds since the epoch
// plus milliseconds.
int64_t wallMs()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

bool sendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A TCP socket bound to 127.0.0.1:port (address and port reuse on), or -1.
int boundSocket(uint16_t port, bool reuseport = true)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Linux lets two sockets bind one port this way only if both set the option. cameraConnect()
    // relies on it to bind the port addCamera() already holds.
    if (reuseport)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the OS choose; localPort() then tells which one it was.
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenOn(uint16_t port, bool reuseport)
{
    int fd = boundSocket(port, reuseport);
    if (fd >= 0 && ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The key form of cameras_, so that serial numbers match whatever their case. The cast matters
// because toupper is undefined for negative char values.
std::string upper(const std::string& sn)
{
    std::string key;
    for (char c : sn)
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

uint16_t localPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Waits for fd to become readable, looking at stop every 50 ms.
bool readable(int fd, const std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, 50);
        // A hang-up or an error counts as readable too; the caller's recv or accept then reports
        // it.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
    return false;
}

} // namespace

// Held through unique_ptr in cameras_, so the address the threads keep stays valid while the map
// grows. Once registered, only listen_fd changes, and stop() does that after the joins, so threads
// read the fields without lock_.
struct NatServerSim::Camera {
    std::string sn;
    uint16_t camera_port = 0;
    int16_t delta = 0;
    bool active = false;
    int listen_fd = -1; // active: the socket that holds the port, not listening
    uint16_t port = 0;
};

std::string NatServerSim::tsxId(const std::string& sn)
{
    std::string work;
    // 64 * 4 = 256 characters of filler, of which the serial number overwrites at most the first
    // 32.
    for (int i = 0; i < 64; ++i)
        work += "wqvo";
    for (size_t i = 0; i < sn.size() && i < 32; ++i)
        work[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(sn[i])));
    std::string id(12, '\0');
    // Each byte is a sum modulo 256 of two characters, the second at 256 / (12 - i): index 21 for
    // i = 0, up to 128 for i = 10. With a serial number "A1", byte 0 is 'A' (65) + 'q' (113) =
    // 178. The loop ends at 10 because i = 11 would give index 256, past the last character.
    for (int i = 0; i <= 10; ++i)
        id[i] = static_cast<char>(static_cast<uint8_t>(work[i]) + static_cast<uint8_t>(work[256 / (12 - i)]));
    // These four positions are the same for every serial number; three overwrite sums, and byte 11
    // is set only here.
    id[1] = 'w';
    id[3] = 'q';
    id[7] = 'v';
    id[11] = 'o';
    return id;
}

NatServerSim::NatServerSim() = default;

// The threads use this object, so they have to be joined before its members go.
NatServerSim::~NatServerSim()
{
    stop();
}

bool NatServerSim::start()
{
    // P from the OS, P+2 where free.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int first = listenOn(0, false);
        if (first < 0)
            return false;
        uint16_t p = localPort(first);
        // 65533 + 2 = 65535 still fits; 65534 + 2 would wrap to 0 and bind a port of the OS's
        // choosing instead of P+2.
        int second = p < 65534 ? listenOn(static_cast<uint16_t>(p + 2), false) : -1;
        // P+2 is taken: give P back and try another pair, 50 times at most.
        if (second < 0) {
            ::close(first);
            continue;
        }
        // Stored before the threads start, since they read listen_ themselves.
        listen_[0] = first;
        listen_[1] = second;
        port_ = p;
        threads_.emplace_back([this] { acceptLoop(listen_[0], 0); });
        threads_.emplace_back([this] { acceptLoop(listen_[1], 1); });
        return true;
    }
    return false;
}

// May be called again, as the destructor does after an explicit stop: the second call finds no
// threads and every descriptor at -1. stopping_ is not cleared, so an object serves for one run
// only.
void NatServerSim::stop()
{
    stopping_ = true;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Shut down, not closed: this wakes a thread blocked in send, and the thread that owns the
        // descriptor closes it.
        for (int fd : conns_)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Joined outside the lock, because the threads need lock_ to finish. Repeated because a thread
    // may have added another one, such as serve from acceptLoop, after the list was taken.
    for (;;) {
        std::vector<std::thread> running;
        {
            std::lock_guard<std::mutex> g(lock_);
            running.swap(threads_);
        }
        if (running.empty())
            break;
        for (auto& t : running)
            if (t.joinable())
                t.join();
    }
    std::lock_guard<std::mutex> g(lock_);
    // Only now is no thread polling these sockets any more, so their numbers can be given back.
    for (int& fd : listen_)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    for (auto& [sn, cam] : cameras_)
        if (cam->listen_fd >= 0) {
            ::close(cam->listen_fd);
            cam->listen_fd = -1;
        }
}

// Takes effect from the next record on, as handle() copies the mode for each one; a flood or
// stream already running goes on.
void NatServerSim::setMode(Mode mode)
{
    std::lock_guard<std::mutex> g(lock_);
    mode_ = mode;
}

void NatServerSim::setFlood(int port_index, size_t copies)
{
    std::lock_guard<std::mutex> g(lock_);
    flood_index_ = port_index;
    flood_copies_ = copies;
}

size_t NatServerSim::flooded() const
{
    std::lock_guard<std::mutex> g(lock_);
    return flooded_;
}

void NatServerSim::setStream(Stream what)
{
    std::lock_guard<std::mutex> g(lock_);
    stream_ = what;
}

bool NatServerSim::streamCut() const
{
    std::lock_guard<std::mutex> g(lock_);
    return stream_cut_;
}

void NatServerSim::setStartDelay(int ms)
{
    std::lock_guard<std::mutex> g(lock_);
    start_delay_ms_ = ms;
}

bool NatServerSim::addCamera(const std::string& sn, uint16_t camera_port, int16_t delta, bool active)
{
    auto cam = std::make_unique<Camera>();
    cam->sn = sn;
    cam->camera_port = camera_port;
    cam->delta = delta;
    cam->active = active;
    if (active) {
        // Bound without listening, so the port stays reserved and can be announced, but a connect
        // to it is refused. handle() starts the connecting thread when a client asks for this
        // camera.
        cam->listen_fd = boundSocket(0);
        if (cam->listen_fd < 0)
            return false;
        cam->port = localPort(cam->listen_fd);
        std::lock_guard<std::mutex> g(lock_);
        cameras_[upper(sn)] = std::move(cam);
        return true;
    }
    cam->listen_fd = listenOn(0, true);
    if (cam->listen_fd < 0)
        return false;
    cam->port = localPort(cam->listen_fd);
    // Taken before the move, which leaves cam empty.
    Camera* raw = cam.get();
    std::lock_guard<std::mutex> g(lock_);
    cameras_[upper(sn)] = std::move(cam);
    threads_.emplace_back([this, raw] { cameraLoop(raw); });
    return true;
}

// Gives 0 for a serial number that was not added.
uint16_t NatServerSim::cameraPort(const std::string& sn) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = cameras_.find(upper(sn));
    return it == cameras_.end() ? 0 : it->second->port;
}

void NatServerSim::acceptLoop(int listen_fd, int index)
{
    while (readable(listen_fd, stopping_)) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> g(lock_);
        // stop() sets the flag before it takes this lock. So a connection is either listed in time
        // for its shutdown pass or seen here and closed; none slips between.
        if (stopping_) {
            ::close(fd);
            return;
        }
        conns_.push_back(fd);
        threads_.emplace_back([this, fd, index] { serve(fd, index); });
    }
}

void NatServerSim::serve(int fd, int index)
{
    std::string pending;
    char chunk[1024];
    bool open = true;
    while (open && readable(fd, stopping_)) {
        ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        pending.append(chunk, static_cast<size_t>(n));
        // TCP keeps no record borders. A chunk of 1024 bytes yields two records (768 bytes) and
        // leaves 256 waiting for the rest of the third.
        while (open && pending.size() >= k_record) {
            std::string rec = pending.substr(0, k_record);
            pending.erase(0, k_record);
            open = handle(fd, index, rec);
        }
    }
    std::lock_guard<std::mutex> g(lock_);
    ::shutdown(fd, SHUT_RDWR);
    // Closed under the lock so stop() never shuts down a reused number.
    for (auto it = conns_.begin(); it != conns_.end(); ++it)
        if (*it == fd) {
            conns_.erase(it);
            break;
        }
    ::close(fd);
}

bool NatServerSim::reply(int fd, int index, const std::string& record)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        // Noted before it is sent, so a test that has received the answer also finds it in sent().
        // The bulk copies of flood() and stream() bypass this and are not listed.
        sent_.push_back(Sent{index, record});
    }
    return sendAll(fd, record);
}

// The answer copies times, in writes of many, then the refusal; nothing is
// read there again, and the connection is held until the client closes it.
bool NatServerSim::flood(int fd, int index, const std::string& answer, const std::string& sn, size_t copies)
{
    constexpr size_t k_batch = 64;
    std::string batch;
    for (size_t i = 0; i < k_batch; ++i)
        batch += answer;
    size_t done = 0;
    bool open = true;
    while (open && done < copies && !stopping_) {
        // The last batch may be short: 100 copies go out as 64 and then 36 records (13824 bytes).
        size_t n = std::min(k_batch, copies - done);
        open = sendAll(fd, n == k_batch ? batch : batch.substr(0, n * k_record));
        if (open)
            done += n;
    }
    {
        // Added once at the end and in whole batches: a batch broken off by the client's close is
        // not counted.
        std::lock_guard<std::mutex> g(lock_);
        flooded_ += done;
    }
    if (open)
        reply(fd, index, record(0x8107, sn));
    while (!stopping_) {
        // POLLRDHUP reports the client's close without a read. POLLIN would fire at once for the
        // records left unread here.
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            break;
    }
    // Tells serve() to close the connection.
    return false;
}

// The streamed record in writes of many until the client closes (or the
// server stops); nothing is read there again.
bool NatServerSim::stream(int fd, const std::string& sn)
{
    Stream what;
    {
        std::lock_guard<std::mutex> g(lock_);
        what = stream_;
    }
    // The "X" changes only the transaction id, the one place where these records, which have no
    // attributes, carry the serial number.
    const std::string one = what == Stream::foreign ? record(0x8103, "X" + sn) : record(0x8102, sn);
    constexpr size_t k_batch = 64;
    std::string batch;
    for (size_t i = 0; i < k_batch; ++i)
        batch += one;
    // Paced by the client: sendAll blocks when the socket buffers are full, and a close on either
    // side, or the shutdown in stop(), ends it.
    while (!stopping_ && sendAll(fd, batch)) {
        std::lock_guard<std::mutex> g(lock_);
        flooded_ += k_batch;
    }
    std::lock_guard<std::mutex> g(lock_);
    // Stays true once set; a stream ended by stop() does not count as cut.
    stream_cut_ = stream_cut_ || !stopping_;
    return false;
}

std::vector<NatServerSim::Sent> NatServerSim::sent() const
{
    std::lock_guard<std::mutex> g(lock_);
    return sent_;
}

// Handles one whole record. True keeps the connection open for the next, false makes serve() close
// it.
bool NatServerSim::handle(int fd, int index, const std::string& rec)
{
    Mode mode;
    int delay;
    bool flooded;
    bool streamed;
    size_t copies;
    {
        // One consistent copy of the settings, so that the answers below are sent without the
        // lock.
        std::lock_guard<std::mutex> g(lock_);
        mode = mode_;
        // Decided before this PREDICT is listed below, or the list would never be empty. A PREDICT
        // noted earlier on either port means an ordinary answer here.
        streamed = mode_ == Mode::stream && index == 0 && predicts_.empty();
        delay = start_delay_ms_;
        flooded = mode_ == Mode::flood && flood_index_ == index;
        copies = flood_copies_;
    }
    if (mode == Mode::close)
        return false;
    // A record without the magic is skipped, not answered, and the connection stays open.
    if (get<uint32_t>(rec, 4) != k_magic)
        return true;
    uint16_t type = get<uint16_t>(rec, 0);
    std::string sn = text(attr(rec, 0xC004));

    if (type == 0x8003) { // PREDICT
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
        {
            std::lock_guard<std::mutex> g(lock_);
            // Listed before the mode is looked at, so tests see the request even when it gets no
            // answer.
            predicts_.push_back(Predict{index, ntohs(peer.sin_port), sn});
        }
        notifyChanged();
        if (mode == Mode::silent)
            return true;
        if (streamed)
            return stream(fd, sn);
        std::string r = record(0x8103, sn);
        addAttr(r, 0x0001, addrValue(ip, ntohs(peer.sin_port)));
        // The client's own clock attribute goes back with its first 20 bytes untouched and the
        // server's time behind them: seconds in 20..27, milliseconds in 28..31. If it was missing,
        // the rest is zeros.
        std::string t = attr(rec, 0xC007);
        if (t.size() != 32)
            t.assign(32, '\0');
        int64_t now = wallMs();
        put<int64_t>(t, 20, now / 1000);
        put<int32_t>(t, 28, static_cast<int32_t>(now % 1000));
        addAttr(r, 0xC007, t);
        if (flooded)
            return flood(fd, index, r, sn, copies);
        return reply(fd, index, r);
    }
    if (type == 0x8004) { // NOTIFY-CONTROLLED
        Notify n;
        n.sn = sn;
        // The count as the client wrote it, not capped as in attrCount().
        n.attr_count = static_cast<int>(get<uint32_t>(rec, 20));
        n.local = readAddr(attr(rec, 0xC000));
        n.predict = readAddr(attr(rec, 0xC001));
        n.relayserv = readAddr(attr(rec, 0xC008));
        n.relay = readAddr(attr(rec, 0xC002));
        n.upnp = readAddr(attr(rec, 0xC003));
        std::string how = attr(rec, 0xC005);
        if (how.size() == 32) {
            n.predict_delta = get<int16_t>(how, 2);
            n.one = get<uint32_t>(how, 4);
            n.policy = get<uint32_t>(how, 8);
            n.time_path = get<uint32_t>(how, 20);
        }
        // Stays null for an unknown serial number, which is refused below.
        Camera* cam = nullptr;
        {
            std::lock_guard<std::mutex> g(lock_);
            notifies_.push_back(n);
            auto it = cameras_.find(upper(sn));
            if (it != cameras_.end())
                cam = it->second.get();
        }
        notifyChanged();
        if (mode == Mode::silent)
            return true;
        if (mode == Mode::refuse || mode == Mode::flood || !cam)
            return reply(fd, index, record(0x8107, sn));
        std::string r = record(0x8105, sn);
        addAttr(r, 0xC004, sn);
        addAttr(r, 0xC000, addrValue("127.0.0.1", cam->port));
        addAttr(r, 0xC001, addrValue("127.0.0.1", cam->port));
        addAttr(r, 0xC002, addrValue("0.0.0.0", 0));
        addAttr(r, 0xC003, addrValue("0.0.0.0", 0));
        addAttr(r, 0xC008, addrValue("0.0.0.0", 0));
        // The delta sits at offset 2, where it is also read from the client's own 0xC005 above.
        std::string h(32, '\0');
        put<int16_t>(h, 0, 1);
        put<int16_t>(h, 2, cam->delta);
        put<uint32_t>(h, 4, 1);
        put<uint32_t>(h, 8, 7);
        // A clock of 1700000000900 ms and a delay of 200 give 1700000001100, sent as 1700000001 s
        // and 100 ms. cameraConnect() gets the same value, so both sides aim at one moment.
        int64_t start = wallMs() + delay;
        put<uint32_t>(h, 12, static_cast<uint32_t>(start / 1000));
        put<uint32_t>(h, 16, static_cast<uint32_t>(start % 1000));
        addAttr(r, 0xC005, h);
        if (cam->active) {
            std::lock_guard<std::mutex> g(lock_);
            // Checked under the lock, so no connector is started once stop() has set the flag.
            if (!stopping_)
                threads_.emplace_back([this, cam, app = n.predict, start] { cameraConnect(cam, app, start); });
        }
        return reply(fd, index, r);
    }
    if (type == 0x8008) { // REPORT
        Report rep;
        rep.sn = sn;
        rep.text_a = text(attr(rec, 0xC00B));
        rep.text_b = text(attr(rec, 0xC00A));
        std::string v = attr(rec, 0xC00E);
        if (v.size() == 32) {
            rep.status = get<uint32_t>(v, 0);
            rep.one = get<uint32_t>(v, 4);
            rep.own_delta = get<int32_t>(v, 8);
            rep.peer_delta = get<int32_t>(v, 12);
            rep.elapsed_ms = get<uint32_t>(v, 16);
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            reports_.push_back(rep);
        }
        notifyChanged();
        return false; // the report link closes on the server's close
    }
    return true;
}

// Carries in this same thread, so one connection is served at a time; later ones wait in the
// listen backlog until it ends.
void NatServerSim::cameraLoop(Camera* cam)
{
    int listen_fd = cam->listen_fd;
    while (readable(listen_fd, stopping_)) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            carry(cam, fd);
    }
}

void NatServerSim::cameraConnect(Camera* cam, Endpoint app, int64_t start_ms)
{
    while (!stopping_ && wallMs() < start_ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, app.ip.c_str(), &to.sin_addr);
    to.sin_port = htons(app.port);
    // The app listens once its race begins: refused until then.
    int fd = -1;
    // Tries for two seconds after the start time, with a new socket each time, since one whose
    // connect failed cannot be relied on for another.
    while (!stopping_ && wallMs() < start_ms + 2000) {
        // Bound to the announced port, so the app sees the connection come from the endpoint it
        // was told.
        fd = boundSocket(cam->port);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0)
            break;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0)
        carry(cam, fd);
}

// Takes over fd and closes it at the end. It is in conns_ meanwhile, so that stop() can shut it
// down.
void NatServerSim::carry(Camera* cam, int fd)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        // Counted before the camera is tried, so it includes connections whose camera cannot be
        // reached.
        camera_connections_++;
        conns_.push_back(fd);
    }
    notifyChanged();
    int camera = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(cam->camera_port);
    if (::connect(camera, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
        // Sends small writes at once, so the relay adds no delay of its own.
        int on = 1;
        ::setsockopt(camera, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        // Both ways until either side closes.
        char chunk[8192];
        bool open = true;
        while (open && !stopping_) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {camera, POLLIN, 0}};
            int n = ::poll(fds, 2, 50);
            if (n < 0 && errno != EINTR)
                break;
            // After a timeout or an interrupted poll, n is not positive and revents is left alone.
            for (int i = 0; open && n > 0 && i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t got = ::recv(fds[i].fd, chunk, sizeof(chunk), 0);
                // What comes from one side goes to the other, 1 - i. The test of got comes first,
                // as 0 (closed) or -1 must not reach the string's length.
                open = got > 0 && sendAll(fds[1 - i].fd, std::string(chunk, static_cast<size_t>(got)));
            }
        }
    }
    ::close(camera);
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = conns_.begin(); it != conns_.end(); ++it)
        if (*it == fd) {
            conns_.erase(it);
            break;
        }
    ::close(fd);
}

// Called after the list has changed under lock_; the waiters check their count again themselves.
void NatServerSim::notifyChanged()
{
    changed_.notify_all();
}

// Returns a copy, so the caller can look through it while server threads append.
std::vector<NatServerSim::Predict> NatServerSim::predicts() const
{
    std::lock_guard<std::mutex> g(lock_);
    return predicts_;
}

std::vector<NatServerSim::Notify> NatServerSim::notifies() const
{
    std::lock_guard<std::mutex> g(lock_);
    return notifies_;
}

std::vector<NatServerSim::Report> NatServerSim::reports() const
{
    std::lock_guard<std::mutex> g(lock_);
    return reports_;
}

// n is the total since the object was made, not the number still to come. Reports already there
// satisfy it at once, and false means the time ran out.
bool NatServerSim::waitReports(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return reports_.size() >= n; });
}

bool NatServerSim::waitNotifies(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return notifies_.size() >= n; });
}

size_t NatServerSim::cameraConnections() const
{
    std::lock_guard<std::mutex> g(lock_);
    return camera_connections_;
}

} // namespace peers
