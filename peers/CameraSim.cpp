/*
 * Plays a camera on a loopback TCP port: one poll thread accepts clients, cuts their bytes into
 * messages and answers them from a handler, a reply table or an echo. While that thread runs, it
 * alone touches conns_ and the sockets, so calls from other threads queue a job and write a byte
 * to wake_. Settings, records and streams are shared under lock_, and changed_ wakes the wait
 * calls. playDevice puts a whole device on top, with a second thread that makes stream frames and
 * hands them to the poll thread through the same queue.
 */
#include "peers/CameraSim.h"
#include "peers/BigEndian.h"
#include "peers/LoopbackListener.h"

#include "os/MD5.h"
#include "peers/MediaClips.h"

#include <tinyxml.h>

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
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace peers {

namespace {

// 16 MiB. A header announcing exactly this much is still waited for; one byte more closes the
// connection.
constexpr uint32_t k_max_body = 0x1000000;

// The time zone is read once, before any thread starts; after that,
// localtime_r only reads it (mktime, with TZ unset, reads it again on every
// call, under a lock the thread checker does not see).
const bool g_zone_read = (tzset(), true);

} // namespace

// One accepted client. `dead` defers removal to the end of the poll round, so references to the
// entry stay valid while a message is handled.
struct CameraSim::Conn {
    // Also the index of this connection in client_closed_.
    int id = 0;
    int fd = -1;
    // Bytes received but not yet consumed, starting at a message border.
    std::string in;
    // Nothing more is read; the poll then watches just for the client leaving.
    bool stalled = false;
    bool dead = false;
    bool authed = false;
};

// Any version other than 2 is treated as 1.
CameraSim::CameraSim(int version) : version_(version == 2 ? 2 : 1) {}

CameraSim::~CameraSim()
{
    stop();
}

// Header fields are big-endian: command, length, param and, in version 2, the serial, which makes
// 12 or 16 bytes. A body_length other than k_body_from_text is written as given, so a header can
// announce more than follows; Fault::huge_body relies on that.
std::string CameraSim::frame(int version, const Message& m)
{
    std::string out;
    uint32_t length = m.body_length == k_body_from_text ? static_cast<uint32_t>(m.body.size()) : m.body_length;
    put32(out, m.command);
    put32(out, length);
    put32(out, m.param);
    if (version == 2)
        put32(out, m.serial);
    out += m.body;
    return out;
}

std::string CameraSim::frame(const Message& m) const
{
    return frame(version_, m);
}

bool CameraSim::start()
{
    if (running_)
        return true;
    if (!LoopbackListener::open(0, 1024, listen_fd_, port_, wake_))
        return false;
    // Set before the thread starts, because run() leaves its loop as soon as this is false.
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void CameraSim::stop()
{
    // The streamer goes first: it posts jobs and writes to wake_, which is closed further down.
    // The exchange lets a second stop() pass without joining again.
    if (streaming_.exchange(false))
        streamer_.join();
    if (!running_.exchange(false))
        return;
    // Ends the current poll at once instead of after its 200 ms limit.
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    thread_.join();
    // With the poll thread joined, conns_ can be used from here without a lock.
    for (auto& c : conns_)
        if (c->fd >= 0)
            ::close(c->fd);
    conns_.clear();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listen_fd_ = wake_[0] = wake_[1] = -1;
}

// Runs `job` on the poll thread, in the order queued. The job is stored before the byte is
// written; the other way round, the thread could use up the byte, find no job and sleep again.
void CameraSim::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back(std::move(job));
    }
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
}

void CameraSim::answer(uint32_t code, std::vector<Reply> replies)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Just the low 16 bits count, so 0x101 and 0x80000101 share an entry. An empty list leaves the
    // code to the echo, if that is on.
    table_[code & 0xffff] = std::move(replies);
}

// A handler takes precedence over the table. It runs on the poll thread with lock_ free, so it may
// call methods that lock, but a slow one holds up all connections.
void CameraSim::handle(uint32_t code, Handler handler)
{
    std::lock_guard<std::mutex> guard(lock_);
    handlers_[code & 0xffff] = std::move(handler);
}

void CameraSim::setEcho(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    echo_ = on;
}

// Zero sends replies whole. Authentication replies and fault bytes are never cut.
void CameraSim::setPieceSize(size_t n)
{
    std::lock_guard<std::mutex> guard(lock_);
    piece_ = n;
}

// Used up by the next message to arrive on any connection, authentication aside. That message is
// recorded as usual but gets no normal reply.
void CameraSim::faultOnNextRequest(Fault f)
{
    std::lock_guard<std::mutex> guard(lock_);
    next_fault_ = f;
}

void CameraSim::setRecording(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    recording_ = on;
}

void CameraSim::fault(int connection, Fault f)
{
    // The connection is looked up when the job runs; if it has gone by then, nothing happens.
    post([this, connection, f] {
        if (Conn* c = find(connection))
            applyFault(*c, f);
    });
}

void CameraSim::send(int connection, const Message& m)
{
    // Framed on the caller's thread, so the job owns finished bytes and keeps no reference to `m`.
    std::string bytes = frame(m);
    post([this, connection, bytes = std::move(bytes)] {
        if (Conn* c = find(connection))
            writeAll(*c, bytes, true);
    });
}

void CameraSim::sendRaw(int connection, std::string bytes)
{
    post([this, connection, bytes = std::move(bytes)] {
        if (Conn* c = find(connection))
            writeAll(*c, bytes, true);
    });
}

std::vector<CameraSim::Message> CameraSim::received() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

size_t CameraSim::receivedCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return received_.size();
}

// `n` is a total since the start, not a number of further messages. With recording off the list
// does not grow, so the wait can run to its timeout and return false.
bool CameraSim::waitReceived(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return received_.size() >= n; });
}

// Counts connections ever accepted, including those that have ended.
bool CameraSim::waitConnections(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return accepted_ >= n; });
}

// True once markClosed has run for the connection. One that the camera closes or resets itself is
// not marked, and an id not yet handed out just waits.
bool CameraSim::waitClosedByClient(int connection, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
        return connection >= 0 && static_cast<size_t>(connection) < client_closed_.size() &&
               client_closed_[connection];
    });
}

size_t CameraSim::connectionsAccepted() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_;
}

std::string CameraSim::rawReceived(int connection) const
{
    std::lock_guard<std::mutex> guard(lock_);
    auto it = raw_.find(connection);
    return it == raw_.end() ? std::string() : it->second;
}

// For the poll thread. The result holds until the sweep at the end of the round; conns_ stores
// pointers, so a new connection does not move the entry.
CameraSim::Conn* CameraSim::find(int connection)
{
    for (auto& c : conns_)
        if (c->id == connection && !c->dead)
            return c.get();
    return nullptr;
}

// Each round goes in a fixed order: poll, queued jobs, one accept, reads, then removal of the
// dead.
void CameraSim::run()
{
    std::vector<pollfd> fds;
    while (running_) {
        fds.clear();
        // The order matters below: slot 0 is the wake end, slot 1 the listener, and conns_[i] sits
        // in slot i + 2.
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        // A stalled connection does not ask for POLLIN, as its unread bytes would make poll return
        // at once, round after round.
        for (auto& c : conns_)
            fds.push_back({c->fd, static_cast<short>(c->stalled ? POLLRDHUP : POLLIN | POLLRDHUP), 0});
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char sink[256];
            // Drained before the jobs are taken: a job queued after the swap then still has its
            // byte and wakes the next poll. Several posts may share one wake-up.
            while (::read(wake_[0], sink, sizeof(sink)) > 0) {
            }
            std::vector<std::function<void()>> jobs;
            {
                std::lock_guard<std::mutex> guard(lock_);
                // Swapped out so that the jobs run without lock_; writeAll and markClosed take it
                // themselves.
                jobs.swap(jobs_);
            }
            for (auto& job : jobs)
                job();
        }
        if (fds[1].revents & POLLIN) {
            // One client a round is enough, since a listener with more waiting stays readable for
            // the next poll.
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Small writes leave at once instead of being held back and merged.
                int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                auto c = std::make_unique<Conn>();
                c->fd = fd;
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    // The id and the new flag are made under one lock, which keeps ids usable as
                    // indexes: the third client gets 2 and client_closed_[2].
                    c->id = static_cast<int>(accepted_++);
                    client_closed_.push_back(false);
                }
                conns_.push_back(std::move(c));
                changed_.notify_all();
            }
        }
        // Connections accepted in this round are not in fds yet.
        size_t polled = fds.size() - 2;
        // Nothing has been erased since fds was filled, so the positions still match.
        for (size_t i = 0; i < polled && i < conns_.size(); ++i) {
            Conn& c = *conns_[i];
            // A job of this round may have closed the connection, which sets its fd to -1.
            if (c.dead || c.fd != fds[i + 2].fd)
                continue;
            if (c.stalled && (fds[i + 2].revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                markClosed(c); // a stalled camera reads nothing but sees the client go
                continue;
            }
            // A hangup also goes through onReadable, so bytes sent before it are still read; the
            // end shows up when recv returns 0.
            if (fds[i + 2].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))
                onReadable(c);
        }
        for (size_t i = 0; i < conns_.size();) {
            if (conns_[i]->dead) {
                if (conns_[i]->fd >= 0)
                    ::close(conns_[i]->fd);
                conns_.erase(conns_.begin() + static_cast<long>(i));
            } else {
                // Advances just when nothing was erased, as erasing moves the next entry into this
                // place.
                ++i;
            }
        }
    }
}

void CameraSim::onReadable(Conn& c)
{
    // One read of up to 256 KiB, appended to what is kept of the connection.
    read_area_.resize(256 * 1024);
    // Marks where the new bytes begin, so that the raw record does not repeat bytes left from an
    // earlier read.
    const size_t kept = c.in.size();
    ssize_t n = ::recv(c.fd, read_area_.data(), read_area_.size(), MSG_DONTWAIT);
    if (n > 0)
        c.in.append(read_area_.data(), static_cast<size_t>(n));
    // The client's end or a real error. An incomplete message still held is dropped with the
    // connection.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        markClosed(c);
        return;
    }
    if (n < 0)
        return;
    bytes_in_ += static_cast<uint64_t>(n);
    bool auth_required;
    bool plain_echo;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (recording_)
            raw_[c.id].append(c.in, kept, static_cast<size_t>(n));
        // Copied once per read, so a change of settings from another thread takes effect at the
        // next read.
        auth_required = auth_required_;
        // Nothing but the echo to do: no table, no handler, nothing kept,
        // no fault waiting, replies in one piece.
        plain_echo = echo_ && !recording_ && table_.empty() && handlers_.empty() &&
                     next_fault_ == Fault::none && piece_ == 0;
    }
    if (plain_echo && (!auth_required || c.authed)) {
        echoInPlace(c);
        return;
    }
    // Offset of the first unconsumed byte. The buffer is trimmed once after the loop, not per
    // message, which would shift the rest each time.
    size_t at = 0;
    for (;;) {
        // The authentication always has the 12-byte header.
        const bool auth_turn = auth_required && !c.authed;
        // Even in version 2 the authentication is read with 12 bytes; later messages on that
        // connection have 16.
        const size_t hs = auth_turn ? 12 : static_cast<size_t>(headerSize());
        // Checked on each turn because answering a message can end or stall the connection. `at`
        // never passes the size, so the subtraction cannot wrap.
        if (c.dead || c.stalled || c.in.size() - at < hs)
            break;
        auto* p = reinterpret_cast<const unsigned char*>(c.in.data() + at);
        Message m;
        m.command = get32(p);
        m.body_length = get32(p + 4);
        m.param = get32(p + 8);
        m.serial = (version_ == 2 && !auth_turn) ? get32(p + 12) : 0;
        m.connection = c.id;
        // Judged from the header alone, before any of the body is waited for.
        if (m.body_length > k_max_body) {
            closeConn(c);
            break;
        }
        // The header stays in the buffer and is read again with more data. With 60 bytes held, a
        // 12-byte header and a length of 100, 48 < 100 stops here and all 60 are kept.
        if (c.in.size() - at - hs < m.body_length)
            break;
        m.body.assign(c.in.data() + at + hs, m.body_length);
        at += hs + m.body_length;
        if (auth_turn)
            onAuth(c, std::move(m));
        else
            onMessage(c, std::move(m));
    }
    c.in.erase(0, at);
}

// The echo of every complete message held, written back as one piece: each
// header gets the reply bit, the bytes stay where they were received.
void CameraSim::echoInPlace(Conn& c)
{
    const size_t hs = static_cast<size_t>(headerSize());
    size_t at = 0;
    while (c.in.size() - at >= hs) {
        auto* p = reinterpret_cast<unsigned char*>(c.in.data() + at);
        uint32_t length = get32(p + 4);
        if (length > k_max_body) {
            closeConn(c);
            return;
        }
        // The tail of an incomplete message is neither changed nor sent; it waits for the next
        // read.
        if (c.in.size() - at - hs < length)
            break;
        p[0] |= 0x80; // command | 0x80000000, in network order
        at += hs + length;
    }
    if (at == 0)
        return;
    writeAll(c, c.in.data(), at, false);
    c.in.erase(0, at);
}

// Decides the answer in this order: waiting fault, handler, table, echo. All of it is copied under
// one lock and acted on after release, because handlers and writeAll lock again and lock_ is not
// recursive.
void CameraSim::onMessage(Conn& c, Message m)
{
    std::vector<Reply> replies;
    Fault f;
    bool echo;
    Handler handler;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (recording_)
            received_.push_back(m);
        f = next_fault_;
        next_fault_ = Fault::none;
        auto h = handlers_.find(m.command & 0xffff);
        if (h != handlers_.end())
            handler = h->second;
        auto it = table_.find(m.command & 0xffff);
        if (it != table_.end())
            replies = it->second;
        echo = echo_;
    }
    changed_.notify_all();
    if (f != Fault::none) {
        applyFault(c, f);
        return;
    }
    // An empty result from a handler means silence; it does not fall back to the table or the
    // echo.
    if (handler)
        replies = handler(m);
    else if (replies.empty() && echo)
        replies.push_back({m.command | 0x80000000u, m.param, m.body});
    // All replies go out in one buffer, so a piece size may cut across the border between two
    // frames.
    std::string out;
    for (const Reply& r : replies) {
        Message answer;
        answer.command = r.command;
        answer.param = r.param;
        // The reply carries the serial of its request, which ties the two together in version 2.
        answer.serial = m.serial;
        answer.body = r.body;
        answer.body_length = k_body_from_text;
        out += frame(answer);
    }
    if (!out.empty())
        writeAll(c, out, true);
}

// Also applies to connections already open: unless they have authenticated, their next message is
// taken as the authentication.
void CameraSim::requireAuth(const AuthConfig& config)
{
    std::lock_guard<std::mutex> guard(lock_);
    auth_required_ = true;
    auth_ = config;
}

std::vector<CameraSim::AuthRequest> CameraSim::authRequests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return auth_requests_;
}

// Refused requests count too, since they are recorded before they are judged.
bool CameraSim::waitAuthRequests(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return auth_requests_.size() >= n; });
}

// Takes the fields out of the request and checks its digest and time. A body that does not parse,
// or has another root than Message, comes back with just the text filled in.
CameraSim::AuthRequest CameraSim::readAuth(const std::string& body, const AuthConfig& config)
{
    AuthRequest r;
    r.body = body;
    TiXmlDocument doc;
    doc.Parse(body.c_str());
    TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
    if (!root || std::string(root->Value()) != "Message")
        return r;
    // A missing element and an empty one both give an empty string.
    auto text = [root](const char* name) {
        TiXmlElement* e = root->FirstChildElement(name);
        return e && e->GetText() ? std::string(e->GetText()) : std::string();
    };
    r.time = text("Time");
    r.digest = text("Authentication");
    r.sn = text("Sn");
    r.ver = text("Ver");
    r.type = text("Type");
    r.user_name = text("UserName");
    r.web_url = text("WebUrl");
    // A device password replaces the user's credentials; otherwise user "ab" and password "cd"
    // give "abcd".
    std::string credential = config.dev_password.empty() ? config.user + config.password : config.dev_password;
    // The time is part of the hashed text, so a changed stamp no longer fits its digest.
    std::string expected = os::MD5::hexLower("tevrak" + r.time + credential);
    bool time_ok = false;
    // Fourteen characters, YYYYMMDDhhmmss. std::tm counts years from 1900 and months from 0, so
    // the month "03" is stored as 2.
    if (r.time.size() == 14) {
        std::tm tm{};
        tm.tm_year = std::atoi(r.time.substr(0, 4).c_str()) - 1900;
        tm.tm_mon = std::atoi(r.time.substr(4, 2).c_str()) - 1;
        tm.tm_mday = std::atoi(r.time.substr(6, 2).c_str());
        tm.tm_hour = std::atoi(r.time.substr(8, 2).c_str());
        tm.tm_min = std::atoi(r.time.substr(10, 2).c_str());
        tm.tm_sec = std::atoi(r.time.substr(12, 2).c_str());
        // The stamp is local wall-clock time: compared with the local wall
        // clock now, both counted as if they were UTC.
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Fields out of range are carried over, not refused: month 13 becomes January of the next
        // year. Such a stamp fails by its distance from now.
        std::time_t t = timegm(&tm);
        std::time_t wall = timegm(&local);
        // The limit holds in both directions, and a difference of exactly max_skew_s still passes.
        time_ok = t != -1 && wall != -1 && std::llabs(static_cast<long long>(wall - t)) <= config.max_skew_s;
    }
    r.valid = time_ok && r.digest == expected;
    return r;
}

// Builds the reply, framed as version 1 whatever the camera's version, since authentication uses
// the 12-byte header. The command is 1549 (0x60d) with the reply bit, 0x8000060d.
std::string CameraSim::authReply(AuthAnswer answer)
{
    Message m;
    m.command = 1549u | 0x80000000u;
    m.body_length = k_body_from_text;
    const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    switch (answer) {
    case AuthAnswer::accept_v1:
        m.body = decl + "<Message>\n    <UserType>0</UserType>\n    <Ver>1.0</Ver>\n</Message>\n";
        break;
    case AuthAnswer::accept_v2:
        m.body = decl + "<Message>\n    <UserType>0</UserType>\n    <Ver>2.0</Ver>\n</Message>\n";
        break;
    case AuthAnswer::accept_no_ver:
        m.body = decl + "<Message>\n    <UserType>0</UserType>\n</Message>\n";
        break;
    case AuthAnswer::accept_empty:
        break;
    // A refusal shows in the non-zero param; it has no body.
    case AuthAnswer::refuse:
        m.param = 1;
        break;
    // Four NUL bytes: a length of 4, yet an empty string to a reader of C text.
    case AuthAnswer::empty_text:
        m.body = std::string(4, '\0');
        break;
    case AuthAnswer::not_xml:
        m.body = "welcome";
        break;
    // No bytes at all, not even a header.
    case AuthAnswer::never:
        return std::string();
    }
    return frame(1, m);
}

// Records the request, then judges it. A wrong command or an invalid request is refused and closed
// whatever answer is configured.
void CameraSim::onAuth(Conn& c, Message m)
{
    AuthConfig config;
    {
        std::lock_guard<std::mutex> guard(lock_);
        config = auth_;
    }
    AuthRequest r = readAuth(m.body, config);
    r.connection = c.id;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auth_requests_.push_back(r);
    }
    changed_.notify_all();
    if ((m.command & 0xffff) != 1549 || !r.valid) {
        writeAll(c, authReply(AuthAnswer::refuse), false);
        closeConn(c);
        return;
    }
    if (config.answer == AuthAnswer::never) {
        // The connection stays open in silence until the client leaves or stop() is called.
        c.stalled = true;
        return;
    }
    writeAll(c, authReply(config.answer), false);
    // These two close after replying. The other answers, not_xml included, count as accepted, so
    // messages are handled from then on.
    if (config.answer == AuthAnswer::refuse || config.answer == AuthAnswer::empty_text) {
        closeConn(c);
        return;
    }
    c.authed = true;
}

void CameraSim::writeAll(Conn& c, const std::string& bytes, bool in_pieces)
{
    writeAll(c, bytes.data(), bytes.size(), in_pieces);
}

// Returns when all is sent or the connection is dead. It runs on the poll thread, so a client that
// does not read holds up the other connections and the queued jobs.
void CameraSim::writeAll(Conn& c, const char* data, size_t size, bool in_pieces)
{
    size_t piece;
    {
        std::lock_guard<std::mutex> guard(lock_);
        piece = in_pieces ? piece_ : 0;
    }
    size_t at = 0;
    while (at < size && !c.dead) {
        size_t n = size - at;
        // With a piece size of 5, 12 bytes go out as 5, 5 and 2.
        if (piece && n > piece)
            n = piece;
        // MSG_NOSIGNAL turns a write to a closed peer into an error; the default signal would end
        // the process.
        ssize_t w = ::send(c.fd, data + at, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd p{c.fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            markClosed(c); // the client went: its streams end with it
            return;
        }
        at += static_cast<size_t>(w);
        // The pause makes it likely that the client reads the pieces separately.
        if (piece && at < size)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Notes that the client has gone. The fd stays open for the sweep in run(), and the set flag makes
// streamLoop drop the client's streams. lock_ must not be held by the caller.
void CameraSim::markClosed(Conn& c)
{
    c.dead = true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        client_closed_[c.id] = true;
    }
    changed_.notify_all();
}

void CameraSim::resetConn(Conn& c)
{
    // Lingering with a timeout of zero makes close() send a reset instead of an orderly end, and
    // unsent data is discarded.
    linger l{1, 0};
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    ::close(c.fd);
    // Keeps the sweep and stop() from closing a number the system may have given to another
    // socket.
    c.fd = -1;
    c.dead = true;
}

// An orderly end by the camera itself, so client_closed_ is left alone.
void CameraSim::closeConn(Conn& c)
{
    ::shutdown(c.fd, SHUT_RDWR);
    ::close(c.fd);
    c.fd = -1;
    c.dead = true;
}

// Acts out one fault on the connection. The bytes sent look like a reply to code 0x101, except for
// bad_header.
void CameraSim::applyFault(Conn& c, Fault f)
{
    Message m;
    m.command = 0x80000101u;
    switch (f) {
    case Fault::none:
        return;
    case Fault::stall:
        c.stalled = true;
        return;
    case Fault::reset_mid_header: {
        // The whole command and the first byte of the length.
        std::string bytes = frame(m).substr(0, 5);
        writeAll(c, bytes, false);
        // Gives the bytes time to arrive, as the reset can discard what is still under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        resetConn(c);
        return;
    }
    case Fault::reset_mid_body: {
        m.body = std::string(100, 'x');
        m.body_length = k_body_from_text;
        // A full header and 10 of the 100 body bytes: 22 bytes in version 1, 26 in version 2.
        std::string bytes = frame(m).substr(0, static_cast<size_t>(headerSize()) + 10);
        writeAll(c, bytes, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        resetConn(c);
        return;
    }
    case Fault::bad_header:
        // Has no reply bit and an odd top byte. The connection stays open afterwards.
        m.command = 0x7f000101u;
        writeAll(c, frame(m), false);
        return;
    case Fault::huge_body:
        // Announces 16 MiB and sends none of it; stalling then leaves the client waiting for the
        // body.
        m.body_length = k_max_body;
        writeAll(c, frame(m), false);
        c.stalled = true;
        return;
    case Fault::close:
        closeConn(c);
        return;
    }
}

// ---- a whole camera ----

struct CameraSim::Stream {
    int connection = -1;
    // Serial of the opening request, repeated in the stream's frames and used to stop it.
    uint32_t serial = 0;
    int kind = 0; // 1 video, 4 audio
    int channel = 0;
    int stream_type = 0;
    // Runs on without limit; nextFrame takes it modulo the clip length, so the clip repeats.
    size_t next = 0;
    // Compared with max_frames to end the stream.
    int sent = 0;
    // On the steady clock, so setting the system time does not disturb the pace.
    std::chrono::steady_clock::time_point due;
};

namespace {

// Adds a closing NUL that counts in the body length, so the receiver can use the body as C text.
std::string with_zero(std::string text)
{
    text.push_back('\0');
    return text;
}

// Plain text search, not a parse: "<Channel>3</Channel>" gives "3", while a tag with attributes is
// not found. A missing element gives an empty string, which to_int turns into 0.
std::string xml_int(const std::string& body, const char* name)
{
    std::string open = std::string("<") + name + ">";
    size_t at = body.find(open);
    if (at == std::string::npos)
        return std::string();
    at += open.size();
    size_t end = body.find('<', at);
    return body.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

int to_int(const std::string& text)
{
    return std::atoi(text.c_str());
}

// Encoded at the first call and then shared; playDevice calls it early so that no stream has to
// wait for the encoding.
const std::vector<std::vector<uint8_t>>& tone_frames()
{
    static const std::vector<std::vector<uint8_t>> frames =
        MediaClips::speex(8000, MediaClips::tone(8000, 8000, 440.0, 6000.0));
    return frames;
}

uint64_t now_ms()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

} // namespace

// Channel elements are numbered from 0. A total_channel text replaces the real count, so the
// announced total can differ from the elements that follow.
std::string CameraSim::deviceDescription(const DeviceConfig& d)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Message>\n";
    x += "<DevName>" + d.dev_name + "</DevName>\n<DevType>" + d.dev_type + "</DevType>\n<SN>" + d.sn + "</SN>\n";
    x += "<TotalChannel>" + (d.total_channel.empty() ? std::to_string(d.channels) : d.total_channel) +
         "</TotalChannel>\n";
    x += "<AlarmInCount>4</AlarmInCount>\n<AlarmOutCount>2</AlarmOutCount>\n<Sensor>1</Sensor>\n<AudioMix>0</AudioMix>\n";
    for (int i = 0; i < d.channels; ++i) {
        x += "<Channel" + std::to_string(i) + ">\n";
        x += "  <Video Support=\"1\" Name=\"video" + std::to_string(i) + "\" />\n";
        x += "  <Audio Support=\"1\" Type=\"2\" Sample=\"8000\" AudioChannel=\"1\" />\n";
        x += "  <Talk Support=\"1\" />\n  <Ptz Support=\"0\" />\n";
        x += "  <Channel Name=\"camera " + std::to_string(i) + "\" />\n";
        x += "</Channel" + std::to_string(i) + ">\n";
    }
    x += "</Message>\n";
    return with_zero(x);
}

// Can be called again to change the settings; the streamer thread is started just once. The
// settings are stored first because the handlers read them.
void CameraSim::playDevice(const DeviceConfig& config)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        device_ = config;
    }
    if (config.frame_interval_ms >= 0) {
        // Made before the first open is answered.
        for (int channel = 1; channel <= std::max(config.channels, 1); ++channel)
            (void)clipOf(config, channel);
    }
    (void)tone_frames();
    for (uint32_t code : {0xa01u, 0x101u, 0x103u, 0x104u, 0x201u, 0x203u, 0x301u, 0x302u, 0x303u, 0x502u,
                          0x900u, 0x901u})
        handle(code, [this](const Message& m) { return deviceAnswer(m); });
    if (!streaming_.exchange(true))
        streamer_ = std::thread([this] { streamLoop(); });
}

const MediaClips::VideoClip& CameraSim::clipOf(const DeviceConfig& config, int channel)
{
    return channel == config.hd720_channel ? MediaClips::hd720(config.clip_starts)
                                           : MediaClips::cif(channel, config.clip_starts);
}

CameraSim::DeviceConfig CameraSim::deviceConfig() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return device_;
}

// Answers one request as the device. It works on a copy of the settings, which keeps one answer
// consistent and leaves lock_ free for the stream calls. An empty list means no reply.
std::vector<CameraSim::Reply> CameraSim::deviceAnswer(const Message& m)
{
    DeviceConfig d = deviceConfig();
    const uint32_t code = m.command & 0xffff;
    const uint32_t reply = code | 0x80000000u;
    switch (code) {
    case 0xa01:
        if (!d.answer_heartbeat)
            return {};
        return {{reply, d.heartbeat_param, ""}};
    case 0x101: {
        if (!d.answer_video)
            return {};
        if (d.hold_video_open_channel >= 0 && to_int(xml_int(m.body, "Channel")) == d.hold_video_open_channel) {
            std::lock_guard<std::mutex> guard(lock_);
            // Checked again under the lock, as releaseVideoOpens may have run since the copy was
            // made. Without this, the request would join the held list after it was emptied and
            // stay unanswered.
            if (device_.hold_video_open_channel == d.hold_video_open_channel) { // not released meanwhile
                held_opens_.push_back(m);
                return {};
            }
        }
        return videoOpenAnswer(m, d);
    }
    case 0x103:
        stopStreams(m.connection, 1, m.serial);
        return {{reply, 0, ""}};
    case 0x104:
        return {{reply, 0, ""}};
    case 0x201: {
        if (d.audio_param != 0)
            return {{reply, d.audio_param, ""}};
        int channel = to_int(xml_int(m.body, "Channel"));
        // The reply still goes out before the first frame: frames are jobs for this same thread
        // and run in a later round.
        startStream(m, 4, channel, 0);
        return {{reply, 0,
                 with_zero("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Message>\n<Channel>" +
                           std::to_string(channel) +
                           "</Channel>\n<Audio Type=\"2\" Sample=\"8000\" AudioChannel=\"1\" />\n</Message>\n")}};
    }
    case 0x203:
        stopStreams(m.connection, 4, m.serial);
        return {{reply, 0, ""}};
    case 0x301:
        return {{reply, d.talk_param, ""}};
    case 0x302:
        return {}; // kept in received()
    case 0x303:
        return {{reply, 0, ""}};
    case 0x502:
        return {{reply, 0, deviceDescription(d)}};
    case 0x900:
    case 0x901:
        return {{reply, d.record_param, ""}};
    default:
        return {};
    }
}

// Shared by the direct answer and releaseVideoOpens. A stream starts just when the open succeeds
// and video_reply_body is set; otherwise the reply has no body.
std::vector<CameraSim::Reply> CameraSim::videoOpenAnswer(const Message& m, const DeviceConfig& d)
{
    const uint32_t reply = (m.command & 0xffff) | 0x80000000u;
    if (d.video_param != 0)
        return {{reply, d.video_param, ""}};
    int channel = to_int(xml_int(m.body, "Channel"));
    int type = to_int(xml_int(m.body, "StreamType"));
    std::string body;
    if (d.video_reply_body) {
        const auto& clip = clipOf(d, channel);
        body = with_zero("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Message>\n<Channel>" +
                         std::to_string(channel) + "</Channel>\n<Video Encoding=\"1\" ImageWidth=\"" +
                         std::to_string(clip.width) + "\" ImageHeight=\"" + std::to_string(clip.height) +
                         "\" Fps=\"" + std::to_string(clip.fps) + "\" GopSize=\"10\" />\n</Message>\n");
        startStream(m, 1, channel, type);
    }
    return {{reply, 0, body}};
}

// Answers the held opens from the caller's thread. Taking the list and ending the hold under one
// lock means a later open is answered directly.
void CameraSim::releaseVideoOpens()
{
    std::vector<Message> held;
    {
        std::lock_guard<std::mutex> guard(lock_);
        held.swap(held_opens_);
        device_.hold_video_open_channel = -1;
    }
    const DeviceConfig d = deviceConfig();
    for (const Message& m : held)
        for (const Reply& r : videoOpenAnswer(m, d)) {
            Message out;
            out.command = r.command;
            out.param = r.param;
            out.serial = m.serial;
            out.body = r.body;
            out.body_length = k_body_from_text;
            // Goes through the job queue because connections belong to the poll thread; a client
            // that has left is skipped there.
            send(m.connection, out);
        }
}

// Adds a stream per request, even for a channel already playing. The first frame is due one
// interval after the open.
void CameraSim::startStream(const Message& request, int kind, int channel, int stream_type)
{
    auto st = std::make_shared<Stream>();
    st->connection = request.connection;
    st->serial = request.serial;
    st->kind = kind;
    st->channel = channel;
    st->stream_type = stream_type;
    std::lock_guard<std::mutex> guard(lock_);
    int interval = kind == 1 ? device_.frame_interval_ms : device_.audio_interval_ms;
    st->due = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval);
    streams_.push_back(std::move(st));
}

void CameraSim::stopStreams(int connection, int kind, uint32_t serial)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < streams_.size();) {
        const Stream& st = *streams_[i];
        // Serial 0 matches all streams of that kind on the connection. Version 1 messages carry no
        // serial and arrive here with 0.
        if (st.connection == connection && st.kind == kind && (serial == 0 || st.serial == serial))
            streams_.erase(streams_.begin() + static_cast<long>(i));
        else
            ++i;
    }
}

// Kind 0 counts all streams. Those of a departed client are included until streamLoop next removes
// them.
size_t CameraSim::activeStreams(int kind) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (kind == 0)
        return streams_.size();
    return static_cast<size_t>(std::count_if(streams_.begin(), streams_.end(),
                                             [kind](const auto& st) { return st->kind == kind; }));
}

size_t CameraSim::framesSent() const
{
    return frames_sent_.load();
}

std::vector<CameraSim::Message> CameraSim::receivedWith(uint32_t code) const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Message> out;
    for (const Message& m : received_)
        if ((m.command & 0xffff) == code)
            out.push_back(m);
    return out;
}

// Matches on the low 16 bits and, like waitReceived, sees just what was recorded.
bool CameraSim::waitReceivedCode(uint32_t code, size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
        size_t count = 0;
        for (const Message& m : received_)
            count += (m.command & 0xffff) == code;
        return count >= n;
    });
}

// Builds the stream's next message and advances it. The caller must hold lock_, since this reads
// device_ and changes the stream.
std::string CameraSim::nextFrame(Stream& st)
{
    const bool video = st.kind == 1;
    const auto& clip = clipOf(device_, st.channel);
    const auto& tone = tone_frames();
    size_t count = video ? clip.frames.size() : tone.size();
    size_t at = st.next % count;
    const std::vector<uint8_t>& payload = video ? clip.frames[at] : tone[at];
    const int typed = device_.video_frame_type;
    // Video is 1 for a key frame and 2 for others unless video_frame_type is set to 0 or more;
    // audio is 5.
    uint16_t frame_type = video ? static_cast<uint16_t>(typed >= 0 ? typed : clip.key[at] ? 1 : 2) : 5;
    Message m;
    m.command = video ? 0x102 : 0x202;
    m.param = frame_type;
    m.serial = st.serial;
    m.body_length = k_body_from_text;
    // Version 2 puts 16 bytes before the payload: four 16-bit fields and a 64-bit time in
    // milliseconds.
    if (version_ == 2) {
        // The frame header the device puts in front (host order).
        uint16_t head[4] = {static_cast<uint16_t>(st.channel), static_cast<uint16_t>(st.kind),
                            static_cast<uint16_t>(st.stream_type), frame_type};
        uint64_t t = now_ms();
        m.body.append(reinterpret_cast<const char*>(head), sizeof(head));
        m.body.append(reinterpret_cast<const char*>(&t), sizeof(t));
    }
    m.body.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (video && device_.video_body_bytes) {
        const size_t want = device_.video_body_bytes(st.channel, static_cast<size_t>(st.sent));
        // Pads with zeros and never shortens. The size wanted includes the version 2 prefix: a
        // body of 1016 bytes with 2000 wanted gets 984 zeros.
        if (want > m.body.size())
            m.body.resize(want, '\0');
    }
    ++st.next;
    ++st.sent;
    return frame(m);
}

// Sends one frame on each live stream of the kind, whether due or not. The result counts frames
// queued, not frames delivered.
size_t CameraSim::sendNextFrames(int kind)
{
    std::vector<std::pair<int, std::string>> out;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& st : streams_) {
            bool closed = st->connection < 0 || static_cast<size_t>(st->connection) >= client_closed_.size() ||
                          client_closed_[st->connection];
            bool done = device_.max_frames >= 0 && st->sent >= device_.max_frames;
            if (st->kind == kind && !closed && !done)
                out.emplace_back(st->connection, nextFrame(*st));
        }
    }
    // Done after the lock is released, because sendRaw takes lock_ to queue its job.
    for (auto& [connection, bytes] : out) {
        sendRaw(connection, std::move(bytes));
        ++frames_sent_;
    }
    return out.size();
}

void CameraSim::streamLoop()
{
    while (streaming_) {
        std::vector<std::pair<int, std::string>> out;
        auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (size_t i = 0; i < streams_.size();) {
                Stream& st = *streams_[i];
                bool closed = st.connection < 0 || static_cast<size_t>(st.connection) >= client_closed_.size() ||
                              client_closed_[st.connection];
                bool done = device_.max_frames >= 0 && st.sent >= device_.max_frames;
                // Finished streams are removed even when the test sets the pace.
                if (closed || done) {
                    streams_.erase(streams_.begin() + static_cast<long>(i));
                    continue;
                }
                ++i;
                // With paced_by_test set, frames come from sendNextFrames alone.
                if (device_.paced_by_test || now < st.due)
                    continue;
                out.emplace_back(st.connection, nextFrame(st));
                int interval = st.kind == 1 ? device_.frame_interval_ms : device_.audio_interval_ms;
                // Counted from the due time, not from now, so small delays do not add up: due at
                // 100 with an interval of 40 and sent at 103, the next is due at 140.
                st.due += std::chrono::milliseconds(interval);
                if (st.due < now)
                    st.due = now; // a slow round does not burst
            }
        }
        for (auto& [connection, bytes] : out) {
            sendRaw(connection, std::move(bytes));
            ++frames_sent_;
        }
        // Limits how exactly frames meet their due time, and how long stop() waits for this
        // thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace peers
