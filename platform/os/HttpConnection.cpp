#include "os/HttpConnection.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace os {

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    return std::string(s);
}

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

std::string timedOutMessage(const HttpRequest& r) { return "timed out: no progress for " + seconds(r.timeout) + " s"; }

double idleLimit(const HttpRequest& r) { return r.timeout > 0 ? std::min(r.timeout, 86400.0) : 60.0; }

double wholeLimit(const HttpRequest& r) {
    return r.deadline > 0 ? std::min(r.deadline, 86400.0 * HttpRequest::kDeadlineFactor)
                          : idleLimit(r) * HttpRequest::kDeadlineFactor;
}

std::string pastDeadlineMessage(const HttpRequest& r) {
    return "timed out: no complete reply within " + seconds(wholeLimit(r)) + " s";
}

// A Content-Length value: decimal digits only, within 63 bits; -1 otherwise.
long long lengthValue(const std::string& v) {
    if (v.empty() || v.size() > 18) return -1;  // 18 digits always fit
    long long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The status code of a status line ("HTTP/1.1 200 OK"); 0 when there is none.
int statusOf(std::string_view line) {
    auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    int code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

// A status whose Location the request follows: the server acted on nothing.
bool redirectStatus(int status) {
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The codings a reply's body came in (its Content-Encoding, then any
// Transfer-Encoding but chunked), undone as the bytes come. A coding is
// whole only once its stream ended: deflate's final block, gzip's trailer
// (its check and length) after the member's last block. Further gzip members
// may follow one that ended, and must end too; nothing may follow a deflate
// stream. "deflate" comes zlib-wrapped or bare: its first two bytes tell.
class HttpBodyInflater {
public:
    // Takes what the inflated bytes come to; false stops the inflating.
    using Sink = bool (*)(void* user, const char* data, std::size_t n);

    HttpBodyInflater() = default;
    HttpBodyInflater(const HttpBodyInflater&) = delete;
    HttpBodyInflater& operator=(const HttpBodyInflater&) = delete;
    ~HttpBodyInflater() { clear(); }

    // The codings named by a reply's headers, in the order they were
    // applied; false, with why, for one not known here or too many.
    bool setCodings(std::string_view contentCodings, std::string_view transferCodings, std::string& why) {
        clear();
        for (std::string_view list : {contentCodings, transferCodings}) {
            while (!list.empty()) {
                const auto comma = list.find(',');
                std::string name = trim(list.substr(0, comma));
                list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (name.empty() || name == "identity" || name == "none" || name == "chunked") continue;
                if (name != "gzip" && name != "x-gzip" && name != "deflate") {
                    why = "content coding \"" + name + "\" not understood";
                    return false;
                }
                if (count_ == kMaxStages) {
                    why = "more than " + std::to_string(kMaxStages) + " content codings";
                    return false;
                }
                stages_[count_++].gzip = name != "deflate";
            }
        }
        return true;
    }

    bool active() const { return count_ > 0; }

    // Inflates what came; false for bytes that cannot be inflated (why in
    // message()), or when the sink said stop (message() empty).
    bool feed(const char* data, std::size_t n, Sink sink, void* user) {
        sink_ = sink;
        user_ = user;
        return feedStage(count_ - 1, reinterpret_cast<const unsigned char*>(data), n);
    }

    // Every coding that had bytes saw its stream end.
    bool whole() const {
        for (int i = 0; i < count_; ++i)
            if (stages_[i].fed && !stages_[i].ended) return false;
        return true;
    }

    const std::string& message() const { return message_; }

    void clear() {
        for (int i = 0; i < count_; ++i) {
            if (stages_[i].ready) inflateEnd(&stages_[i].z);
            stages_[i] = Stage();
        }
        count_ = 0;
        message_.clear();
    }

private:
    static constexpr int kMaxStages = 5;
    static constexpr std::size_t kOut = 16384;

    struct Stage {
        bool gzip = false;
        z_stream z{};
        bool ready = false;  // inflateInit2 done
        bool fed = false;    // bytes came
        bool ended = false;  // its stream (the last gzip member so far) ended
        unsigned char head[2] = {};
        int headBytes = 0;   // deflate: bytes held until its wrapper is known
    };

    bool fail(std::string why) {
        message_ = std::move(why);
        return false;
    }

    // Stage i (the last applied first); past stage 0 the bytes go to the sink.
    bool feedStage(int i, const unsigned char* data, std::size_t n) {
        if (i < 0) return sink_(user_, reinterpret_cast<const char*>(data), n);
        Stage& s = stages_[i];
        if (n > 0) s.fed = true;
        while (n > 0) {
            if (!s.ready) {
                int bits = 15 + 32;  // gzip (or a zlib stream sent as gzip)
                if (!s.gzip) {
                    while (s.headBytes < 2 && n > 0) {
                        s.head[s.headBytes++] = *data++;
                        --n;
                    }
                    if (s.headBytes < 2) return true;
                    // A zlib header: method 8, a window of at most 32 KiB, a check of 31.
                    const unsigned cmf = s.head[0], flg = s.head[1];
                    const bool wrapped = (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
                    bits = wrapped ? 15 : -15;
                }
                if (inflateInit2(&s.z, bits) != Z_OK) return fail("cannot inflate: out of memory");
                s.ready = true;
                if (!s.gzip) {
                    std::size_t used = 0;
                    if (!inflateSome(i, s.head, 2, used)) return false;
                    continue;
                }
            }
            if (s.ended) {
                if (!s.gzip) return fail("bytes after the end of the deflate stream");
                inflateReset(&s.z);  // a further gzip member
                s.ended = false;
            }
            std::size_t used = 0;
            if (!inflateSome(i, data, n, used)) return false;
            data += used;
            n -= used;
        }
        return true;
    }

    // Inflates bytes of stage i until they are used or its stream ends.
    bool inflateSome(int i, const unsigned char* data, std::size_t n, std::size_t& used) {
        Stage& s = stages_[i];
        unsigned char out[kOut];
        const std::size_t given = std::min<std::size_t>(n, 1u << 30);
        s.z.next_in = const_cast<unsigned char*>(data);
        s.z.avail_in = static_cast<uInt>(given);
        for (;;) {
            s.z.next_out = out;
            s.z.avail_out = kOut;
            const int rc = inflate(&s.z, Z_NO_FLUSH);
            const std::size_t produced = kOut - s.z.avail_out;
            if (produced > 0 && !feedStage(i - 1, out, produced)) return false;
            if (rc == Z_STREAM_END) {
                s.ended = true;
                break;
            }
            if (rc == Z_BUF_ERROR && s.z.avail_in == 0) break;  // wants more bytes
            if (rc != Z_OK)
                return fail(std::string(s.gzip ? "gzip" : "deflate") + " data cannot be inflated" +
                            (s.z.msg ? std::string(": ") + s.z.msg : std::string()));
            if (s.z.avail_in == 0 && s.z.avail_out > 0) break;
        }
        used = given - s.z.avail_in;
        return true;
    }

    Stage stages_[kMaxStages];
    int count_ = 0;
    Sink sink_ = nullptr;
    void* user_ = nullptr;
    std::string message_;
};

std::uint64_t nextConnectionId() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

}  // namespace

std::string HttpResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return {};
}

// Every transfer goes through one curl multi handle, driven by socket
// events. A loop's thread that sleeps while transfers it started are in
// flight waits on their sockets itself and runs the reply where its
// completion runs, with no hand-over; the worker thread watches every other
// socket (those of a loop that is busy, idle kept connections) and curl's
// timer, so that transfers move on whatever their loop is doing. A request
// does not wake the worker: while transfers are in flight the worker looks
// again at least every k_takeover, so a loop that does not sleep on its
// transfers soon has them moved by the worker within that time.
//
// Two locks. mu_ guards curl and everything it calls back into; the worker
// holds it while it receives, so a loop only ever tries it and, when it is
// taken, leaves the work to the worker. qmu_ guards the small queues a loop
// hands its requests, cancels and sockets over with, and the counts: a loop
// never waits on the transport. Bodies let go of go to garbage_ and are freed
// by the worker with no lock held.
class HttpWorker : public RunLoop::Source {
public:
    static HttpWorker& shared() {
        static HttpWorker worker;
        return worker;
    }

    // Loop thread: the request goes out from here, or from the worker when
    // curl is busy.
    void add(std::shared_ptr<HttpConnection> connection) {
        RunLoop& loop = connection->loop_;
        loop.setSource(this);
        std::call_once(started_, [this] { thread_ = std::thread([this] { run(); }); });
        bool alone = false;
        {
            std::lock_guard q(qmu_);
            ++inFlight_[&loop];
            counted_.emplace(connection->id_, &loop);
            alone = counted_.size() == 1;
            incoming_.push_back(std::move(connection));
        }
        std::unique_lock lock(mu_, std::try_to_lock);
        if (!lock.owns_lock()) {
            // With others in flight the worker looks within k_takeover anyway.
            if (alone) wakeWorker();
            return;
        }
        takeQueued();
        // While a large reply comes, the worker alone runs curl: any run
        // here may receive some of it.
        if (asideCount_ == 0) settle();
        // A worker asleep for good looks again within k_takeover from now on,
        // and frees what was let go of.
        nudge();
    }

    // Any thread.
    int running(RunLoop& loop) {
        std::lock_guard q(qmu_);
        return inFlight(&loop);
    }

    // Loop thread: the transfer stops, by the worker's hand (or the loop's,
    // when it next finds curl free).
    void cancel(std::uint64_t id) {
        {
            std::lock_guard q(qmu_);
            if (auto it = counted_.find(id); it != counted_.end()) {
                --inFlight_[it->second];
                counted_.erase(it);
            }
            cancels_.push_back(id);
        }
        // The transfer is the worker's, which looks within k_takeover while
        // it has one, or the loop's own at its next sleep.
    }

    void watch(RunLoop& loop, std::vector<pollfd>& fds) override {
        if (running(loop) == 0) return;
        std::unique_lock lock(mu_, std::try_to_lock);
        if (!lock.owns_lock()) return;  // the worker moves them meanwhile
        takeQueued();
        if (asideCount_ > 0) {
            nudge();  // a large reply comes: the worker runs them all meanwhile
            return;
        }
        // While the reply is on its way: what the last transfer left.
        tidy();
        for (auto& [fd, s] : sockets_) {
            if (s.loop != &loop || s.watchedBy) continue;
            s.watchedBy = &loop;
            fds.push_back(pollfd{fd, events(s.what), 0});
        }
        nudge();
    }

    void ready(RunLoop& loop, const std::vector<pollfd>& fds) override {
        std::unique_lock lock(mu_, std::try_to_lock);
        if (!lock.owns_lock()) {
            // The worker has curl: the sockets are its own again, ready ones too.
            {
                std::lock_guard q(qmu_);
                for (const auto& p : fds) handedBack_.emplace_back(p.fd, &loop);
            }
            wakeWorker();
            return;
        }
        takeQueued();
        for (const auto& p : fds) {
            auto it = sockets_.find(p.fd);
            if (it != sockets_.end() && it->second.watchedBy == &loop) it->second.watchedBy = nullptr;
        }
        if (asideCount_ > 0) {
            nudge();  // what is ready is the worker's to run, beside the large reply
            return;
        }
        for (const auto& p : fds)
            if (p.revents && !(p.revents & POLLNVAL) && sockets_.count(p.fd)) act(p.fd, p.revents);
        settle();
        // What is still in flight is the worker's again (within k_takeover)
        // while the loop is busy.
        nudge();
    }

private:
    struct Transfer {
        std::shared_ptr<HttpConnection> connection;
        RunLoop* loop = nullptr;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        HttpResponse response;
        curl_off_t downloaded = 0, uploaded = 0;
        std::string url;           // of the leg under way (a redirect's)
        HttpMethod method = HttpMethod::Get;
        int redirects = 0;         // legs after the first
        bool following = false;    // the reply is a redirect the request follows: its body is nobody's
        long long length = -1;     // the reply's Content-Length, once one was read
        int replyStatus = 0;       // the status line of the reply being read
        bool aside = false;        // a large reply: received by the worker alone
        std::string contentCodings, transferCodings;  // as the reply names them
        std::string badCoding;     // one not understood: the body, if any comes, is refused
        HttpBodyInflater inflater; // the reply's codings undone
        HttpError failure = HttpError::None;  // what a callback stopped the transfer for
        std::string failureMessage;
        char errorText[CURL_ERROR_SIZE] = {};
    };

    static constexpr int k_maxRedirects = 10;

    // A socket curl wants watched.
    struct Socket {
        int what = 0;                 // CURL_POLL_IN/OUT/INOUT
        RunLoop* loop = nullptr;      // loop of the transfer using it (null: curl's own)
        RunLoop* watchedBy = nullptr; // the loop asleep on it; null: the worker's
        CURL* easy = nullptr;         // the transfer that last asked for it
    };

    using Clock = std::chrono::steady_clock;
    // The longest a transfer waits for the worker while its loop is busy.
    static constexpr std::chrono::milliseconds k_takeover{10};
    // A reply of this size or more (by its Content-Length, or as it comes)
    // is received by the worker: a loop asleep on it would copy it in, turn
    // after turn, in its own time.
    static constexpr std::size_t k_asideBytes = std::size_t(1) << 20;

    // With mu_ held: the transfer's socket is the worker's from now on.
    void setAside(Transfer& t) {
        if (t.aside) return;
        t.aside = true;
        ++asideCount_;
        for (auto& [fd, s] : sockets_) {
            if (s.easy != t.easy) continue;
            s.loop = nullptr;
            if (s.watchedBy) s.watchedBy->wake();
        }
        wakeWorker();
    }

    HttpWorker() {
        RunLoop::main();  // built first, so it outlives the worker at exit
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &HttpWorker::onSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &HttpWorker::onTimer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        event_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    ~HttpWorker() {
        RunLoop::main().setSource(nullptr);
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        wakeWorker();
        if (thread_.joinable()) thread_.join();
        takeQueued();
        for (auto& [id, t] : transfers_) release(*t);
        for (auto& t : retired_) release(*t);
        if (spare_) curl_easy_cleanup(spare_);
        curl_multi_cleanup(multi_);
        curl_global_cleanup();
        if (event_ >= 0) close(event_);
    }

    static short events(int what) {
        short e = 0;
        if (what & CURL_POLL_IN) e |= POLLIN;
        if (what & CURL_POLL_OUT) e |= POLLOUT;
        return e;
    }

    // With qmu_ held.
    int inFlight(RunLoop* loop) const {
        auto it = inFlight_.find(loop);
        return it == inFlight_.end() ? 0 : it->second;
    }

    // Any thread, with or without mu_: a worker asleep looks again at what
    // it watches and what was queued.
    void wakeWorker() {
        {
            std::lock_guard q(qmu_);
            if (!workerAsleep_) return;
            workerAsleep_ = false;
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(event_, &one, sizeof one);
    }

    // With mu_ held: a worker that may sleep past k_takeover from now looks
    // again, when there is something in flight or something to free.
    void nudge() {
        if (transfers_.empty() && garbage_.empty()) return;
        if (!workerUntilSet_ || workerUntil_ > Clock::now() + k_takeover) wakeWorker();
    }

    // With mu_ held: what the loops queued. Sockets handed back are the
    // worker's again; requests cancelled before they went never go.
    void takeQueued() {
        std::vector<std::shared_ptr<HttpConnection>> incoming;
        std::vector<std::uint64_t> cancels;
        std::vector<std::pair<int, RunLoop*>> back;
        {
            std::lock_guard q(qmu_);
            if (incoming_.empty() && cancels_.empty() && handedBack_.empty()) return;
            incoming.swap(incoming_);
            cancels.swap(cancels_);
            back.swap(handedBack_);
        }
        for (const auto& [fd, loop] : back) {
            auto it = sockets_.find(fd);
            if (it != sockets_.end() && it->second.watchedBy == loop) it->second.watchedBy = nullptr;
        }
        if (!back.empty()) wakeWorker();
        auto cancelled = [&](std::uint64_t id) { return std::find(cancels.begin(), cancels.end(), id) != cancels.end(); };
        for (auto& connection : incoming) {
            if (cancelled(connection->id_)) {
                connection->transferEnded_ = true;
                garbage_.push_back(std::move(connection));
            } else {
                begin(std::move(connection));
            }
        }
        for (std::uint64_t id : cancels) {
            auto it = transfers_.find(id);
            if (it == transfers_.end()) continue;
            release(*it->second);
            if (it->second->aside) --asideCount_;
            it->second->connection->transferEnded_ = true;  // its connection is let go by now
            garbage_.push_back(std::move(it->second));
            transfers_.erase(it);
        }
    }

    // With mu_ held: the transfer's count goes (once: a cancel may have taken it).
    void uncount(const HttpConnection& connection) {
        std::lock_guard q(qmu_);
        if (auto it = counted_.find(connection.id_); it != counted_.end()) {
            --inFlight_[it->second];
            counted_.erase(it);
        }
    }

    // With mu_ held (curl calls back from inside its calls).
    static int onSocket(CURL* easy, curl_socket_t fd, int what, void* user, void*) {
        auto* w = static_cast<HttpWorker*>(user);
        if (what == CURL_POLL_REMOVE) {
            auto it = w->sockets_.find(fd);
            if (it == w->sockets_.end()) return 0;
            if (it->second.watchedBy) it->second.watchedBy->wake();
            w->sockets_.erase(it);
            return 0;
        }
        Socket& s = w->sockets_[fd];
        Transfer* t = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        RunLoop* loop = t && !t->aside ? t->loop : nullptr;
        s.easy = easy;
        // A loop asleep on it with other events (or for another loop) asks again.
        if (s.watchedBy && (s.what != what || s.loop != loop)) s.watchedBy->wake();
        s.what = what;
        s.loop = loop;
        // A transfer's socket is its loop's to watch when it sleeps, and the
        // worker's within k_takeover; curl's own sockets are the worker's now.
        if (!loop) w->wakeWorker();
        return 0;
    }

    static int onTimer(CURLM*, long ms, void* user) {
        auto* w = static_cast<HttpWorker*>(user);
        w->timerSet_ = ms >= 0;
        if (ms >= 0) w->timerDue_ = Clock::now() + std::chrono::milliseconds(ms);
        return 0;
    }

    // With mu_ held: events on one socket.
    void act(int fd, short revents) {
        int mask = 0;
        if (revents & (POLLIN | POLLHUP | POLLERR)) mask |= CURL_CSELECT_IN;
        if (revents & POLLOUT) mask |= CURL_CSELECT_OUT;
        if (revents & POLLERR) mask |= CURL_CSELECT_ERR;
        int running = 0;
        curl_multi_socket_action(multi_, fd, mask, &running);
    }

    // With mu_ held: runs curl's timer when it is due, hands finished
    // transfers to their loops, and wakes the worker when curl's timer now
    // falls before the end of its sleep.
    void settle() {
        for (int i = 0; i < 8 && timerSet_ && timerDue_ <= Clock::now(); ++i) {
            timerSet_ = false;
            int running = 0;
            curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            if (t && t->connection) finish(*t, msg->data.result);
        }
        if (timerSet_ && (!workerUntilSet_ || timerDue_ < workerUntil_)) wakeWorker();
    }

    // Stops the transfer for what a callback found (curl's own error for it is then no news).
    static size_t stopFor(Transfer& t, HttpError error, std::string message) {
        t.failure = error;
        t.failureMessage = std::move(message);
        return 0;  // aborts the transfer
    }

    // The caller's bytes, as they come or as they inflate.
    static bool keepBody(void* user, const char* data, std::size_t n) {
        auto& t = *static_cast<Transfer*>(user);
        const std::size_t cap = t.connection->request_.maxBodyBytes;
        if (n > cap - std::min(cap, t.response.body.size())) {
            stopFor(t, HttpError::TooLarge, "reply larger than " + std::to_string(cap) + " bytes");
            return false;
        }
        t.response.body.append(data, n);
        t.connection->received_.store(t.response.body.size(), std::memory_order_relaxed);
        if (t.response.body.size() >= k_asideBytes) shared().setAside(t);
        return true;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        if (t->following || n == 0) return n;
        if (!t->badCoding.empty()) return stopFor(*t, HttpError::Other, "malformed reply: " + t->badCoding);
        if (!t->inflater.active()) return keepBody(t, data, n) ? n : 0;
        if (t->inflater.feed(data, n, &HttpWorker::keepBody, t)) return n;
        if (t->failure == HttpError::None)
            stopFor(*t, HttpError::Other, "malformed reply: " + t->inflater.message());
        return 0;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        t->connection->moved();
        std::string_view line(data, n);
        if (line.substr(0, 5) == "HTTP/") {
            t->response.headers.clear();  // a new reply (after a 100)
            t->connection->announced_.store(-1, std::memory_order_relaxed);
            t->length = -1;
            t->contentCodings.clear();
            t->transferCodings.clear();
            t->badCoding.clear();
            t->inflater.clear();
            t->following = false;
            t->replyStatus = statusOf(line);
        } else if (trim(line).empty()) {
            // The headers' end. Past an interim reply the real one comes;
            // a redirect is followed, its body read and dropped.
            const HttpRequest& r = t->connection->request_;
            if (t->replyStatus < 200) return n;
            if (redirectStatus(t->replyStatus) && !t->response.header("Location").empty()) {
                if (t->redirects >= k_maxRedirects)
                    return stopFor(*t, HttpError::Other, "more than " + std::to_string(k_maxRedirects) + " redirects");
                t->following = true;
                return n;
            }
            if (!t->inflater.setCodings(t->contentCodings, t->transferCodings, t->badCoding)) t->inflater.clear();
            // A body past the cap is refused before any of it is read; one
            // within it is received into room made once. An encoded body's
            // length is not what the caller gets: its bytes are counted
            // inflated, as they come.
            if (t->length < 0) return n;
            if (!t->inflater.active()) t->connection->announced_.store(t->length, std::memory_order_relaxed);
            if (!t->inflater.active() && std::uint64_t(t->length) > r.maxBodyBytes)
                return stopFor(*t, HttpError::TooLarge, "reply larger than " + std::to_string(r.maxBodyBytes) + " bytes");
            const auto room = std::min<std::uint64_t>(std::uint64_t(t->length), r.maxBodyBytes);
            if (t->response.body.empty()) t->response.body.reserve(std::size_t(room));
            if (room >= k_asideBytes) shared().setAside(*t);
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
            const auto& [name, value] = t->response.headers.back();
            if (equalsIgnoringCase(name, "Content-Length")) {
                // curl frames a body it cannot read the length of by the
                // connection's end, and two lengths by the last: either way
                // where the body ends is unknown, and the reply is malformed.
                const long long length = lengthValue(value);
                if (length < 0 || (t->length >= 0 && t->length != length))
                    return stopFor(*t, HttpError::Other,
                                   "malformed reply: a Content-Length that cannot be read, or two that differ");
                t->length = length;
            } else if (equalsIgnoringCase(name, "Content-Encoding") || equalsIgnoringCase(name, "Transfer-Encoding")) {
                // curl hands the bytes over as they came: the codings are undone here.
                std::string& codings = equalsIgnoringCase(name, "Content-Encoding") ? t->contentCodings : t->transferCodings;
                if (!codings.empty()) codings += ", ";
                codings += value;
            }
        }
        return n;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* t = static_cast<Transfer*>(user);
        if (dlnow != t->downloaded || ulnow != t->uploaded) {
            t->downloaded = dlnow;
            t->uploaded = ulnow;
            t->connection->moved();
        }
        return 0;
    }

    void run() {
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<void>> trash;
        std::unique_lock lock(mu_);
        for (;;) {
            if (stop_) return;
            // What the loops queued, what the last transfers left, and the next request's handle.
            takeQueued();
            tidy();
            settle();
            fds.clear();
            for (auto& [fd, s] : sockets_)
                if (!s.watchedBy) fds.push_back(pollfd{fd, events(s.what), 0});
            fds.push_back(pollfd{event_, POLLIN, 0});
            int timeout = -1;
            workerUntilSet_ = timerSet_ || !transfers_.empty();
            if (workerUntilSet_) {
                auto now = Clock::now();
                workerUntil_ = !transfers_.empty() ? now + k_takeover : timerDue_;
                if (timerSet_) workerUntil_ = std::min(workerUntil_, timerDue_);
                auto ms = std::chrono::ceil<std::chrono::milliseconds>(workerUntil_ - now).count();
                timeout = ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 86400000));
            }
            {
                // Asleep only with nothing queued: a loop that queues later writes the event.
                std::lock_guard q(qmu_);
                if (!incoming_.empty() || !cancels_.empty() || !handedBack_.empty())
                    timeout = 0;
                else
                    workerAsleep_ = true;
            }
            trash.swap(garbage_);
            lock.unlock();
            trash.clear();  // bodies and requests let go of, freed with no lock held
            ::poll(fds.data(), fds.size(), timeout);
            if (fds.back().revents) {
                std::uint64_t count;
                [[maybe_unused]] auto n = ::read(event_, &count, sizeof count);
            }
            lock.lock();
            {
                std::lock_guard q(qmu_);
                workerAsleep_ = false;
            }
            workerUntilSet_ = false;
            fds.pop_back();
            // A socket a loop now sleeps on is that loop's to run.
            for (const auto& p : fds) {
                if (!p.revents || (p.revents & POLLNVAL)) continue;
                auto it = sockets_.find(p.fd);
                if (it == sockets_.end() || it->second.watchedBy) continue;
                act(p.fd, p.revents);
            }
        }
    }

    // A fresh handle for every transfer: this libcurl keeps a pointer to
    // the last header of a reset handle's previous reply, and a folded
    // first header line in the next reply reads it after it was freed.
    // The connections live in the multi handle's cache either way. What
    // every transfer sets is set here, ahead of the request when it can be.
    static CURL* freshHandle() {
        CURL* e = curl_easy_init();
        if (!e) return nullptr;
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Says it takes gzip and deflate, and hands the bytes over as they
        // came: curl takes a deflate stream cut short for a whole one, so
        // they are inflated here (HttpBodyInflater). Redirects are followed
        // here too, each leg a transfer of its own (nextLeg).
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpWorker::onBody);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpWorker::onHeader);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpWorker::onProgress);
        return e;
    }

    // Frees the handles of finished transfers and makes a spare one, so
    // that a request's start does not wait for its making: work done out of
    // the way, by the worker or by a loop about to sleep on its transfers.
    // The spare never served a transfer, so it carries no reply's state.
    void tidy() {
        for (auto& t : retired_) release(*t);
        retired_.clear();
        if (!spare_) spare_ = freshHandle();
    }

    void begin(std::shared_ptr<HttpConnection> connection) {
        auto t = std::make_unique<Transfer>();
        const HttpRequest& r = connection->request_;
        t->connection = std::move(connection);
        t->loop = &t->connection->loop_;
        t->url = r.url;
        t->method = r.method;
        Transfer* raw = t.get();
        transfers_.emplace(raw->connection->id_, std::move(t));
        startLeg(*raw);
    }

    // The request goes to t.url: at first, and after each redirect.
    void startLeg(Transfer& t) {
        const HttpRequest& r = t.connection->request_;
        CURL* e = std::exchange(spare_, nullptr);
        if (!e) e = freshHandle();
        t.easy = e;
        if (!e) return finish(t, CURLE_FAILED_INIT);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);

        if (t.method == HttpMethod::Post) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            // No guessed form type when the caller gives none; no 100-continue round trip.
            t.headerList = curl_slist_append(t.headerList, r.contentType.empty()
                                                               ? "Content-Type:"
                                                               : ("Content-Type: " + r.contentType).c_str());
            t.headerList = curl_slist_append(t.headerList, "Expect:");
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
        if (!r.mayRepeat) {
            // Once: each leg on a connection of its own, closed after it, so
            // that curl has no kept connection to send it again on.
            curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        }
        // Credentials stay with the server they were given for.
        const bool elsewhere = t.redirects > 0 && !sameServer(r.url, t.url);
        for (const auto& [name, value] : r.headers) {
            // Header lines never carry line breaks; the body's length is always curl's own count.
            if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos || equalsIgnoringCase(name, "Content-Length"))
                continue;
            if (elsewhere && (equalsIgnoringCase(name, "Authorization") || equalsIgnoringCase(name, "Cookie")))
                continue;
            t.headerList = curl_slist_append(t.headerList, (name + ": " + value).c_str());
        }
        if (t.headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
        if (curl_multi_add_handle(multi_, e) != CURLM_OK) finish(t, CURLE_FAILED_INIT);
    }

    // Scheme, host and port alike.
    static bool sameServer(const std::string& a, const std::string& b) {
        auto parts = [](const std::string& url) {
            std::string out;
            CURLU* u = curl_url();
            if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
                for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
                    char* v = nullptr;
                    curl_url_get(u, part, &v, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0);
                    out += std::string(v ? v : "") + '\n';
                    curl_free(v);
                }
            }
            curl_url_cleanup(u);
            return out;
        };
        const std::string pa = parts(a);
        return !pa.empty() && pa == parts(b);
    }

    // A redirect's reply is in: the request goes on to its Location on a
    // transfer of its own, as a GET after a 303 (and after a 301 or 302 to
    // a POST, as browsers do), otherwise as it was. False when the
    // address cannot be made out.
    bool nextLeg(Transfer& t) {
        char* next = nullptr;
        if (curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next || !*next) return false;
        t.url = next;
        const int status = t.replyStatus;
        if (status == 303 || ((status == 301 || status == 302) && t.method == HttpMethod::Post))
            t.method = HttpMethod::Get;
        release(t);
        ++t.redirects;
        discard(t.response.body);
        t.response = HttpResponse();
        t.downloaded = t.uploaded = 0;
        t.following = false;
        t.length = -1;
        t.replyStatus = 0;
        t.errorText[0] = 0;
        t.inflater.clear();
        startLeg(t);
        return true;
    }

    void finish(Transfer& t, CURLcode code) {
        // A redirect is followed whatever became of its body.
        if (t.following && code != CURLE_OPERATION_TIMEDOUT) {
            if (nextLeg(t)) return;
            t.failure = HttpError::BadUrl;
            t.failureMessage = "invalid address in a redirect from \"" + t.url + "\"";
        }
        HttpResponse response = std::move(t.response);
        const HttpRequest& r = t.connection->request_;
        if (t.failure != HttpError::None) {
            response.error = t.failure;
            response.message = std::move(t.failureMessage);
            response.status = 0;
            response.headers.clear();
            discard(response.body);
        } else if (code == CURLE_OK && !t.inflater.whole()) {
            // Framed whole, and yet the compressed stream did not end: the body was cut short.
            response.error = HttpError::CutOff;
            response.message = "connection cut off: the compressed body ends before its stream does";
            response.status = 0;
            response.headers.clear();
            discard(response.body);
        } else if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            response.status = static_cast<int>(status);
        } else {
            std::string detail = t.errorText[0] ? t.errorText : curl_easy_strerror(code);
            switch (code) {
            case CURLE_OPERATION_TIMEDOUT:
                response.error = HttpError::TimedOut;
                response.message = timedOutMessage(r);
                break;
            case CURLE_COULDNT_CONNECT:
                response.error = HttpError::Refused;
                response.message = "connection refused: " + detail;
                break;
            case CURLE_COULDNT_RESOLVE_HOST:
                response.error = HttpError::HostNotFound;
                response.message = "host not found: " + detail;
                break;
            case CURLE_URL_MALFORMAT:
            case CURLE_UNSUPPORTED_PROTOCOL:
                response.error = HttpError::BadUrl;
                response.message = "invalid address \"" + t.url + "\": " + detail;
                break;
            case CURLE_GOT_NOTHING:
                response.error = HttpError::CutOff;
                response.message = "connection closed without a reply";
                break;
            case CURLE_PARTIAL_FILE:
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
                response.error = HttpError::CutOff;
                response.message = "connection cut off: " + detail;
                break;
            case CURLE_WEIRD_SERVER_REPLY:
            case CURLE_BAD_FUNCTION_ARGUMENT:  // in a transfer: a header line curl cannot store
                response.error = HttpError::Other;
                response.message = "malformed reply: " + detail;
                break;
            default:
                response.error = HttpError::Other;
                response.message = detail;
            }
            response.status = 0;
            response.headers.clear();
            discard(response.body);
        }

        // The completion goes first; the handle is freed later, once the
        // next request is on its way (tidy).
        auto connection = std::move(t.connection);
        uncount(*connection);
        connection->loop_.post([connection, response = std::move(response)]() mutable { connection->complete(response); });
        // Its connection is back in the multi handle's cache already.
        auto it = transfers_.find(connection->id_);
        if (it->second->aside) --asideCount_;
        retired_.push_back(std::move(it->second));
        transfers_.erase(it);
        connection->transferEnded_ = true;
        // Our reference goes now; the loop's task may already hold the last
        // one (and the request's body), so the worker frees it.
        garbage_.push_back(std::move(connection));
    }

    // A body no one gets: freed by the worker, not where it was refused.
    void discard(std::string& body) {
        if (body.capacity() > 4096) garbage_.push_back(std::make_shared<std::string>(std::move(body)));
        body = std::string();
    }

    void release(Transfer& t) {
        if (t.easy) {
            curl_multi_remove_handle(multi_, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        curl_slist_free_all(t.headerList);
        t.headerList = nullptr;
    }

    // Guards the multi handle and everything below up to qmu_; held by the
    // worker while curl runs, tried (never waited for) by each loop's thread
    // for its own transfers. Comes before a loop's own lock (finish posts to
    // the loop with it held) and before qmu_.
    std::mutex mu_;
    CURLM* multi_ = nullptr;
    CURL* spare_ = nullptr;
    std::once_flag started_;
    std::thread thread_;
    int event_ = -1;  // eventfd that ends the worker's poll
    bool stop_ = false;
    bool timerSet_ = false;  // curl's timer
    Clock::time_point timerDue_;
    bool workerUntilSet_ = false;  // when the worker's poll ends by itself
    Clock::time_point workerUntil_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
    std::unordered_map<curl_socket_t, Socket> sockets_;
    int asideCount_ = 0;  // transfers set aside, in flight
    std::vector<std::shared_ptr<void>> garbage_;  // let go of; the worker frees it unlocked
    std::vector<std::unique_ptr<Transfer>> retired_;  // finished, handles not yet freed

    // Guards what a loop hands over and reads; held for a few lines only.
    std::mutex qmu_;
    bool workerAsleep_ = false;
    std::vector<std::shared_ptr<HttpConnection>> incoming_;  // to begin
    std::vector<std::uint64_t> cancels_;                      // to stop
    std::vector<std::pair<int, RunLoop*>> handedBack_;       // sockets a loop could not run
    std::unordered_map<std::uint64_t, RunLoop*> counted_;    // in flight: id, loop
    std::unordered_map<RunLoop*, int> inFlight_;             // running transfers by loop
};

HttpConnection::HttpConnection(Private, HttpRequest request, Completion completion, RunLoop& loop)
    : id_(nextConnectionId()), request_(std::move(request)), completion_(std::move(completion)), loop_(loop) {}

HttpConnection::~HttpConnection() = default;

int HttpConnection::transfersRunning(RunLoop& loop) { return HttpWorker::shared().running(loop); }

std::shared_ptr<HttpConnection> HttpConnection::start(HttpRequest request, Completion completion, RunLoop& loop) {
    auto connection = std::make_shared<HttpConnection>(Private{}, std::move(request), std::move(completion), loop);
    connection->startedAt_ = loop.now();
    connection->movedAt_ = connection->startedAt_;
    connection->armTimeout(std::min(idleLimit(connection->request_), wholeLimit(connection->request_)));
    HttpWorker::shared().add(connection);
    return connection;
}

void HttpConnection::moved() { movedAt_.store(loop_.now(), std::memory_order_relaxed); }

void HttpConnection::armTimeout(double delay) {
    timer_ = loop_.after(delay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->checkTimeout();
    });
}

void HttpConnection::checkTimeout() {
    timer_ = 0;
    if (!isRunning()) return;
    double now = loop_.now();
    double idleDue = movedAt_.load(std::memory_order_relaxed) + idleLimit(request_);
    double wholeDue = startedAt_ + wholeLimit(request_);
    if (now < idleDue && now < wholeDue) {
        armTimeout(std::min(idleDue, wholeDue) - now);
        return;
    }
    HttpWorker::shared().cancel(id_);
    HttpResponse response;
    response.error = HttpError::TimedOut;
    response.message = now >= idleDue ? timedOutMessage(request_) : pastDeadlineMessage(request_);
    complete(response);
}

void HttpConnection::stopTimer() {
    if (timer_) loop_.cancel(timer_);
    timer_ = 0;
}

std::shared_ptr<HttpConnection> HttpConnection::get(const std::string& url, double timeout, Completion completion) {
    HttpRequest r;
    r.url = url;
    r.timeout = timeout;
    return start(std::move(r), std::move(completion));
}

std::shared_ptr<HttpConnection> HttpConnection::post(const std::string& url, std::string body,
                                                     const std::string& contentType, double timeout,
                                                     Completion completion) {
    HttpRequest r;
    r.method = HttpMethod::Post;
    r.url = url;
    r.body = std::move(body);
    r.contentType = contentType;
    r.timeout = timeout;
    return start(std::move(r), std::move(completion));
}

void HttpConnection::cancel() {
    if (completed_ || cancelled_) return;
    auto keep = shared_from_this();  // what the completion captured may hold the last handle to us
    cancelled_ = true;
    stopTimer();
    Completion dropped = std::move(completion_);
    completion_ = nullptr;
    HttpWorker::shared().cancel(id_);
}

void HttpConnection::complete(HttpResponse& response) {
    if (completed_ || cancelled_) return;
    completed_ = true;
    stopTimer();
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(response);
}

}  // namespace os
