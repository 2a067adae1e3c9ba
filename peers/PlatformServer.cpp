#include "peers/PlatformServer.h"
#include "peers/ListRoutes.h"

#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace peers {

namespace {

// The size check comes first, so std::equal cannot run past the end of b. The casts to unsigned
// char matter because std::tolower is undefined for negative values, which a plain char may hold.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One thread per connection, so a slow request never waits for another.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::atomic<std::size_t>& accepted) : accepted_(accepted) {}

    void enqueue(std::function<void()> fn) override {
        // The library enqueues one task per accepted connection, so this counts connections, not
        // requests.
        ++accepted_;
        std::lock_guard lock(mu_);
        // Finished threads are collected here, when the next connection arrives, so the list does
        // not grow with each connection ever made. reap() relies on mu_ being held already.
        reap();
        // The flag is shared by the list entry and the thread, and the thread sets it as its last
        // act. A true flag therefore means that join() returns almost at once.
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([fn = std::move(fn), done] {
                                fn();
                                *done = true;
                            }),
                            done});
    }

    void shutdown() override {
        std::list<Worker> all;
        {
            std::lock_guard lock(mu_);
            // The threads are taken out under the lock but joined without it, so a slow connection
            // does not hold mu_ while it finishes.
            all.swap(threads_);
        }
        for (auto& w : all) w.thread.join();
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap() {
        // Only threads whose flag is set are joined, so a running request does not hold up the
        // accept loop. erase() returns the next entry, which is why the iterator advances by hand
        // only in the other branch.
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (*it->done) {
                it->thread.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::atomic<std::size_t>& accepted_;
    std::mutex mu_;
    std::list<Worker> threads_;
};

// Gives access to the listening socket.
class Server : public httplib::Server {
public:
    int listeningSocket() const { return svr_sock_; }
};

// Converts from network byte order. Any other address family gives -1, which equals no real port,
// so Unix sockets among the process's descriptors are passed over.
int portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// Shuts the server side of this process's connections on a local port down:
// the one from the remote port, or all of them (remotePort -1). The handlers
// do not see their sockets, so they are found by their ports.
void shutDownConnections(int localPort, int remotePort) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        // Fails for descriptors that are not sockets, such as plain files, which are skipped.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        // Fails for sockets without a peer, which leaves the listening socket alone even though
        // its local port matches.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        // A client in this same process holds the other end, with the two ports swapped, so
        // testing the local port picks the server's end. The descriptor is shut down but not
        // closed, because the library still owns it and closes it later.
        if (portOf(local) == localPort && (remotePort < 0 || portOf(peer) == remotePort)) {
            ::shutdown(fd, SHUT_RDWR);
            if (remotePort >= 0) return;
        }
    }
}

// Closes the server side of the connection a request came on, before any reply.
void dropConnection(const httplib::Request& req) { shutDownConnections(req.local_port, req.remote_port); }

// Copies what later checks need out of the library's request, which does not outlive its handler.
// For the target "/a?x=1" the query becomes "x=1"; without a "?" it keeps its initial value.
RecordedRequest record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.params) r.params.emplace(k, v);
    for (const auto& [k, v] : req.headers) {
        // The library adds these pseudo headers of its own.
        if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
        r.headers.emplace_back(k, v);
    }
    r.body = req.body;
    return r;
}

// Goes by the extension in lower case, so "A.JPG" gives image/jpeg. An unknown or absent extension
// gives the general binary type.
std::string contentTypeOf(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".json") return "application/json; charset=utf-8";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace

std::string RecordedRequest::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Returns the first header of that name, compared without regard to case. An absent header and one
// with an empty value both give an empty string; hasHeader() tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (equalsIgnoringCase(k, name)) return v;
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (equalsIgnoringCase(k, name)) return true;
    return false;
}

Reply Reply::json(const nlohmann::json& value, int status) {
    Reply r;
    r.status = status;
    // Writes compact JSON. Invalid UTF-8 inside a string is replaced, where the default error
    // handler would throw in the middle of a test's setup or a handler.
    r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

Reply Reply::text(std::string body, std::string contentType, int status) {
    Reply r;
    r.status = status;
    r.contentType = std::move(contentType);
    r.body = std::move(body);
    return r;
}

// Keeps the reply's status, headers and body, which serve() sends after the next release(). If the
// server stops first, the connection is dropped instead.
Reply Reply::stall(Reply then) {
    then.action = Action::Stall;
    return then;
}

Reply Reply::stall() { return stall(Reply{}); }

Reply Reply::drop() {
    Reply r;
    r.action = Action::Drop;
    return r;
}

// Lets a handler decline a request it was matched to: serve() then tries the next older matching
// route, and answers 404 when none is left.
Reply Reply::passOn() {
    Reply r;
    r.action = Action::PassOn;
    return r;
}

// The body goes out one byte per release(), after the status and headers.
Reply Reply::drip(Reply then) {
    then.action = Action::Drip;
    return then;
}

// serve() announces the full body length but sends half of it and closes, so the client sees a
// broken transfer. A body of 5 bytes is announced as 5 and ends after 2.
Reply Reply::cutOff(std::string body) {
    Reply r;
    r.action = Action::CutOff;
    r.body = std::move(body);
    return r;
}

struct PlatformServer::Impl {
    // Holds either a fixed reply or a handler; an empty handler is what tells serve() to use the
    // reply.
    struct Route {
        std::string method, pattern;
        std::map<std::string, std::string> params;
        Reply reply;
        Handler handler;
    };

    std::unique_ptr<Server> server;
    std::thread listener;
    // Is -1 while the server is not running.
    int port = -1;
    // Read by start() to set the library's limits and by stop() to decide whether idle connections
    // must be ended.
    bool keepAlive = false;
    std::atomic<std::size_t> connections{0};

    // Guards the routes, requests, marks, stopping, releases, both one-time answers and
    // reusedRequests. It is not recursive, so code that holds it must not call a PlatformServer
    // method that locks it too.
    mutable std::mutex mu;
    // Shared by stalled, delayed and dripping replies and by waitForRequests(). Since these wait
    // for different things, it is signalled with notify_all; notify_one could wake a waiter whose
    // condition does not hold.
    mutable std::condition_variable cv;
    std::vector<Route> routes;
    std::vector<RecordedRequest> requests;
    std::map<std::string, std::string> marks;
    bool stopping = false;
    // A count and not a flag, so that each waiter can compare it with the value it saw earlier,
    // and one release() frees all replies stalled at that time.
    std::uint64_t releases = 0;
    std::optional<std::string> dropAnswerTo;  // dropAnswerOnce's pattern, until used
    std::optional<std::pair<std::string, Reply>> replaceAnswer;  // answerInsteadOnce's, until used
    std::size_t reusedRequests = 0;
    std::atomic<Compression> compression{Compression::None};

    // A GET route also answers HEAD, which the library sends through its GET handlers. The route's
    // params are a minimum: {a: 1} matches "?a=1&b=2" but not "?b=2", and a route without params
    // matches any query.
    bool routeMatches(const Route& route, const RecordedRequest& r) const {
        if (route.method != "*" && route.method != r.method && !(route.method == "GET" && r.method == "HEAD"))
            return false;
        if (!PlatformServer::matches(route.pattern, r.path)) return false;
        for (const auto& [k, v] : route.params) {
            auto it = r.params.find(k);
            if (it == r.params.end() || it->second != v) return false;
        }
        return true;
    }

    // Runs on the connection's own thread, so the waits below hold up this one connection alone.
    void serve(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec = record(req);
        Reply reply;
        bool found = false;
        // A release() from the moment the request is on record answers it,
        // even one that comes before the stall below begins to wait.
        std::uint64_t seen = 0;
        std::vector<Route> matching;  // the latest first
        bool dropAnswer = false;
        std::optional<Reply> instead;
        {
            // Recording the request, reading the release count, using up the one-time answers and
            // choosing routes form one step. A caller that sees the request through
            // waitForRequests() and then calls release() is thus sure to raise the count above
            // seen.
            std::lock_guard lock(mu);
            requests.push_back(rec);
            seen = releases;
            // Each connection has a thread of its own (ConnectionThreads).
            thread_local std::size_t servedOnThisConnection = 0;
            if (servedOnThisConnection++ > 0) ++reusedRequests;
            // The one-time answers are used up by the first request whose path fits, whether or
            // not a route matches it.
            if (dropAnswerTo && PlatformServer::matches(*dropAnswerTo, rec.path)) {
                dropAnswerTo.reset();
                dropAnswer = true;
            }
            if (replaceAnswer && PlatformServer::matches(replaceAnswer->first, rec.path)) {
                instead = std::move(replaceAnswer->second);
                replaceAnswer.reset();
            }
            // The matching routes are copied because the handlers run after the lock is given up.
            // A handler may lock mu itself, as fillMarks() does, and clearRoutes() may empty the
            // list meanwhile.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it)
                if (routeMatches(*it, rec)) matching.push_back(*it);
        }
        // Wakes waitForRequests() before the reply is made, so a caller can act while the request
        // is still waiting for its answer.
        cv.notify_all();
        for (const Route& route : matching) {
            reply = route.handler ? route.handler(rec) : route.reply;
            found = reply.action != Reply::Action::PassOn;
            if (found) break;
        }
        if (!found)
            reply = Reply::text("no route for " + rec.method + " " + rec.path, "text/plain; charset=utf-8", 404);
        if (dropAnswer) reply.action = Reply::Action::Drop;  // the route did its work; its answer is lost
        // Coming second, this wins over dropAnswer when both apply, since it replaces the whole
        // reply and its action. The new reply's own stall or delay is then honoured below.
        if (instead) reply = std::move(*instead);  // the route did its work; a gateway answers in its place

        if (reply.action == Reply::Action::Stall || reply.delay > 0) {
            std::unique_lock lock(mu);
            // The cap of one day keeps the conversion to the clock's integer ticks from
            // overflowing on a huge delay.
            auto until = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(std::min(reply.delay, 86400.0)));
            if (reply.action == Reply::Action::Stall) {
                // For a stall the delay is ignored: only a release() newer than the record, or
                // stop(), ends the wait.
                cv.wait(lock, [&] { return stopping || releases != seen; });
            } else {
                // A delay runs its time regardless of release(); only stop() cuts it short.
                cv.wait_until(lock, until, [&] { return stopping; });
            }
            // A reply interrupted by stop() is not sent late; its connection is dropped.
            if (stopping) reply.action = Reply::Action::Drop;
        }

        switch (reply.action) {
        case Reply::Action::Drop:
            dropConnection(req);
            res.status = 500;  // never reaches the client
            return;
        case Reply::Action::CutOff: {
            res.status = reply.status;
            for (const auto& [k, v] : reply.headers) res.set_header(k, v);
            std::string body = reply.body;
            res.set_content_provider(body.size(), reply.contentType,
                                     [body](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(body.data(), body.size() / 2);
                                         return false;  // and close
                                     });
            return;
        }
        case Reply::Action::Drip: {
            res.status = reply.status;
            for (const auto& [k, v] : reply.headers) res.set_header(k, v);
            auto body = std::make_shared<std::string>(std::move(reply.body));
            // Holds the release count this drip has already used. It is shared because the
            // provider is called again for each byte, after serve() has returned.
            auto heard = std::make_shared<std::uint64_t>(seen);
            res.set_content_provider(body->size(), reply.contentType,
                                     [this, body, heard](size_t offset, size_t, httplib::DataSink& sink) {
                                         {
                                             std::unique_lock lock(mu);
                                             // Several releases before this wakes count as one: if
                                             // heard is 3 and releases has reached 5, one byte
                                             // goes out and heard becomes 5. To get each byte
                                             // separately, a caller must let it arrive before
                                             // releasing again.
                                             cv.wait(lock, [&] { return stopping || releases != *heard; });
                                             if (stopping) return false;
                                             *heard = releases;
                                         }
                                         return sink.write(body->data() + offset, 1);
                                     });
            return;
        }
        // A stalled reply also lands here once it has been released, because its action is still
        // Stall.
        default:
            res.status = reply.status;
            for (const auto& [k, v] : reply.headers) res.set_header(k, v);
            if (const Compression how = compression.load(); how != Compression::None && !reply.body.empty()) {
                // Given as a provider: the library compresses only a plain body, never this one again.
                res.set_header("Content-Encoding", how == Compression::Gzip ? "gzip" : "deflate");
                auto body = std::make_shared<std::string>(PlatformServer::compress(reply.body, how));
                res.set_content_provider(body->size(), reply.contentType,
                                         [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                             return sink.write(body->data() + offset, length);
                                         });
                return;
            }
            if (res.has_header("Content-Encoding")) {
                // Already encoded by its route (a cut stream): never compressed again.
                auto body = std::make_shared<std::string>(std::move(reply.body));
                res.set_content_provider(body->size(), reply.contentType,
                                         [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                             return sink.write(body->data() + offset, length);
                                         });
                return;
            }
            if (!reply.contentType.empty()) res.set_header("Content-Type", reply.contentType);
            res.body = std::move(reply.body);
        }
    }
};

PlatformServer::PlatformServer() : impl_(std::make_unique<Impl>()) {}

PlatformServer::~PlatformServer() { stop(); }

// Returns false when the server already runs or the port cannot be bound; the server object is
// stored only at the end, so after a failed bind isRunning() stays false. Port 0 lets the system
// choose a free port, which port() then reports.
bool PlatformServer::start(int port) {
    if (isRunning()) return false;
    // A client that hangs up before its reply must not end the process.
    signal(SIGPIPE, SIG_IGN);

    auto server = std::make_unique<Server>();
    impl_->connections = 0;
    // The library takes ownership of the queue and deletes it when its accept loop ends.
    server->new_task_queue = [impl = impl_.get()] { return new ConnectionThreads(impl->connections); };
    // Without keep-alive the limit of one request makes the server close each connection after its
    // reply, so each request needs a new connection.
    server->set_keep_alive_max_count(impl_->keepAlive ? 1000 : 1);
    server->set_keep_alive_timeout(impl_->keepAlive ? 5 : 1);
    // Headers and body go out in separate writes: without this, a kept
    // connection's next reply waits for the client's delayed ACK.
    server->set_tcp_nodelay(true);
    // Only SO_REUSEADDR: the library's default adds SO_REUSEPORT, which would
    // let two servers share a port.
    server->set_socket_options([](int fd) {
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Impl* impl = impl_.get();
    auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);

    int bound = -1;
    if (port == 0) {
        bound = server->bind_to_any_port("127.0.0.1");
    } else if (server->bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    if (bound <= 0) return false;
    // The library listens with a tiny backlog; many clients connect at once.
    ::listen(server->listeningSocket(), 128);

    {
        // Must come before the listener starts: with stopping still true from an earlier stop(),
        // the first stalled or delayed reply would be dropped at once.
        std::lock_guard lock(impl_->mu);
        impl_->stopping = false;
        impl_->reusedRequests = 0;
    }
    // The listener uses this plain pointer. Moving the unique_ptr into impl_ below does not move
    // the server itself, so the pointer stays valid until stop() has joined the thread.
    Server* s = server.get();
    // Lets the wait below end even if the accept loop returns without ever having been seen
    // running.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    impl_->listener = std::thread([s, ended] {
        s->listen_after_bind();
        *ended = true;
    });
    // stop() only works once the accept loop runs.
    while (!s->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::microseconds(100));
    impl_->port = bound;
    impl_->server = std::move(server);
    return true;
}

// Does nothing when the server is not running, so the destructor can call it again. It must not be
// called from a handler, because the join would wait for that handler's own thread.
void PlatformServer::stop() {
    if (!impl_->server) return;
    {
        std::lock_guard lock(impl_->mu);
        // Set before the library's stop, so that stalled, delayed and dripping replies give up.
        // Otherwise their threads would never end and the join below would hang.
        impl_->stopping = true;
    }
    impl_->cv.notify_all();
    impl_->server->stop();
    // Connections kept open wait for their next request; end that wait.
    if (impl_->keepAlive) shutDownConnections(impl_->port, -1);
    // The accept loop ends by shutting down its task queue, which joins the connection threads.
    // After this no handler is running, and the server can be destroyed.
    if (impl_->listener.joinable()) impl_->listener.join();
    impl_->server.reset();
    impl_->port = -1;
}

// Takes effect at the next start(), where the library's limits are set, so call it while the
// server is stopped.
void PlatformServer::setKeepAlive(bool on) { impl_->keepAlive = on; }

// Works at once on a running server, for plain replies with a body; cut and dripped ones are sent
// as they are.
void PlatformServer::setCompression(Compression how) { impl_->compression = how; }

// Returns the bytes unchanged for None, and an empty string if zlib fails. Real output is not
// empty even for empty input, since both formats have a header and a trailer.
std::string PlatformServer::compress(const std::string& bytes, Compression how) {
    if (how == Compression::None) return bytes;
    z_stream z{};
    // 15 window bits: a zlib stream; +16: a gzip one.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, how == Compression::Gzip ? 15 + 16 : 15, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the largest size the result can have, so a single deflate call with
    // Z_FINISH is enough and no output loop is needed. The string is cut to the real size
    // afterwards.
    std::string out(deflateBound(&z, uLong(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}

// Counts connections accepted since the last start(); stop() leaves the number readable.
std::size_t PlatformServer::connectionCount() const { return impl_->connections; }

// The route still runs, so its effects remain, but the client gets no answer. A second call before
// the first is used replaces its pattern.
void PlatformServer::dropAnswerOnce(const std::string& pattern) {
    std::lock_guard lock(impl_->mu);
    impl_->dropAnswerTo = pattern;
}

void PlatformServer::answerInsteadOnce(const std::string& pattern, Reply reply) {
    std::lock_guard lock(impl_->mu);
    // emplace discards an earlier answer that was not used yet, so at most one is pending.
    impl_->replaceAnswer.emplace(pattern, std::move(reply));
}

// Builds a small HTML page like those proxies send, for clients that expect JSON. Any status other
// than 503 and 504 is titled Bad Gateway.
Reply Reply::gateway(int status) {
    const std::string page = "<html><head><title>" + std::to_string(status) +
                             "</title></head><body><center><h1>" + std::to_string(status) +
                             (status == 504 ? " Gateway Time-out" : status == 503 ? " Service Unavailable" : " Bad Gateway") +
                             "</h1></center><hr><center>proxy</center></body></html>";
    return text(page, "text/html", status);
}

// The compressed stream is cut, not the transfer: the length announced is that of the half, so the
// HTTP exchange completes and the client fails only on decoding. cutOff() breaks the transfer
// itself.
Reply PlatformServer::compressedCut(const std::string& plain, Compression how) {
    std::string bytes = compress(plain, how);
    Reply r = Reply::json(nullptr);
    r.body = bytes.substr(0, bytes.size() / 2);
    r.headers.push_back({"Content-Encoding", how == Compression::Gzip ? "gzip" : "deflate"});
    return r;
}

// Counts requests that were not the first on their connection: three requests over one kept
// connection add 2.
std::size_t PlatformServer::reusedRequestCount() const {
    std::lock_guard lock(impl_->mu);
    return impl_->reusedRequests;
}

bool PlatformServer::isRunning() const { return impl_->server != nullptr; }

int PlatformServer::port() const { return impl_->port; }

std::string PlatformServer::baseUrl() const { return "http://" + hostPort() + "/"; }

std::string PlatformServer::hostPort() const { return "127.0.0.1:" + std::to_string(impl_->port); }

// A later route wins over an earlier one that matches the same request, so a test can override
// loaded data by adding its own route afterwards.
void PlatformServer::route(const std::string& method, const std::string& pattern, Reply reply,
                           std::map<std::string, std::string> params) {
    std::lock_guard lock(impl_->mu);
    impl_->routes.push_back({method, pattern, std::move(params), std::move(reply), Handler{}});
}

void PlatformServer::route(const std::string& method, const std::string& pattern, Handler handler,
                           std::map<std::string, std::string> params) {
    std::lock_guard lock(impl_->mu);
    impl_->routes.push_back({method, pattern, std::move(params), Reply{}, std::move(handler)});
}

// Requests already being answered hold copies of their routes and finish normally.
void PlatformServer::clearRoutes() {
    std::lock_guard lock(impl_->mu);
    impl_->routes.clear();
}

void PlatformServer::release() {
    {
        std::lock_guard lock(impl_->mu);
        ++impl_->releases;
    }
    impl_->cv.notify_all();
}

// Returns a copy, so the caller can read it while new requests come in.
std::vector<RecordedRequest> PlatformServer::requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->requests;
}

std::size_t PlatformServer::requestCount() const {
    std::lock_guard lock(impl_->mu);
    return impl_->requests.size();
}

std::optional<RecordedRequest> PlatformServer::lastRequest() const {
    std::lock_guard lock(impl_->mu);
    if (impl_->requests.empty()) return std::nullopt;
    return impl_->requests.back();
}

// waitForRequests() and requestCount() count from here on; the connection and reuse counts are not
// touched.
void PlatformServer::clearRequests() {
    std::lock_guard lock(impl_->mu);
    impl_->requests.clear();
}

// The total since the last clearRequests() counts, so it returns true at once if n requests are
// already there. It returns false when the time runs out first.
bool PlatformServer::waitForRequests(std::size_t n, double limitSeconds) const {
    std::unique_lock lock(impl_->mu);
    return impl_->cv.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                              [&] { return impl_->requests.size() >= n; });
}

// Compares the path without its query, and keeps the order in which the requests were recorded.
std::vector<RecordedRequest> PlatformServer::requestsTo(const std::string& pattern) const {
    std::vector<RecordedRequest> out;
    std::lock_guard lock(impl_->mu);
    for (const auto& r : impl_->requests)
        if (matches(pattern, r.path)) out.push_back(r);
    return out;
}

bool PlatformServer::matches(const std::string& pattern, const std::string& path) {
    // Glob with "*" only; iterative with one backtrack point.
    std::size_t p = 0, s = 0, star = std::string::npos, mark = 0;
    // For "/a*c" and "/abcbc" the star first takes nothing, then "b"; the first "c" fits but path
    // is left over, so the star grows to "bcb" and the last "c" ends both. This gives true.
    while (s < path.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = s;
        } else if (p < pattern.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
        } else if (star != std::string::npos) {
            // On a mismatch the latest star takes one more character and matching resumes right
            // after it. Earlier stars need no second try, because the latest one can cover
            // whatever they would have taken.
            p = star + 1;
            s = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The whole pattern must be used up. Stars at its end may stand for nothing, so "/a*" matches
    // "/a".
    return p == pattern.size();
}

void PlatformServer::setMark(const std::string& mark, std::string value) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->marks[mark] = std::move(value);
}

// Replaces marks in the body only, not in headers. It locks mu, so it has to be called without
// that lock.
void PlatformServer::fillMarks(Reply& reply) const {
    std::map<std::string, std::string> marks;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        // Works on a copy, so the lock is not held during the replacing, and the server's own
        // address can be added without being stored.
        marks = impl_->marks;
    }
    std::string base = baseUrl();
    base.pop_back();  // without its last "/"
    // Set after copying, so the server's real address wins over a mark of the same name given to
    // setMark().
    marks[kServerMark] = base;
    // The search goes on behind the inserted value, so a value that contains its own mark is not
    // expanded again and again. Marks are handled in key order, so a value may bring in a later
    // mark, which is then filled too.
    for (const auto& [mark, value] : marks)
        for (std::size_t at = 0; (at = reply.body.find(mark, at)) != std::string::npos; at += value.size())
            reply.body.replace(at, mark.size(), value);
}

// Returns how many routes were added. A bad file or entry is reported in errors, if given, and
// skipped, while the rest still loads. Calling it again adds the routes once more, after the
// existing ones.
std::size_t PlatformServer::loadData(const std::string& dir, std::vector<std::string>* errors) {
    auto fail = [&](const std::string& what) {
        if (errors) errors->push_back(what);
    };
    fs::path root(dir);
    fs::path routesDir = root / "routes";
    std::error_code ec;
    if (!fs::is_directory(routesDir, ec)) {
        fail(routesDir.string() + ": no such folder");
        return 0;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(routesDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".json") files.push_back(it->path());
    }
    // Folder iteration has no fixed order, and the last route added wins, so sorting makes the
    // outcome the same on each machine: a route in "b.json" overrides its equal in "a.json".
    std::sort(files.begin(), files.end());

    std::size_t added = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto doc = nlohmann::json::parse(text.str(), nullptr, false);
        if (doc.is_discarded()) {
            fail(file.string() + ": not JSON");
            continue;
        }
        // A file may hold a single route object; it is treated as a list of one, reported as "#0".
        if (!doc.is_array()) doc = nlohmann::json::array({doc});
        for (std::size_t i = 0; i < doc.size(); ++i) {
            const auto& e = doc[i];
            std::string where = file.string() + " #" + std::to_string(i);
            if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) {
                fail(where + ": a route needs a \"path\" text");
                continue;
            }
            std::string method = "GET";
            if (auto m = e.find("method"); m != e.end()) {
                if (!m->is_string() || m->get<std::string>().empty()) {
                    fail(where + ": \"method\" must be a text");
                    continue;
                }
                method = m->get<std::string>();
            }
            Reply reply;
            std::map<std::string, std::string> params;
            // Collects faults in the optional fields, so that the entry is rejected as a whole
            // further down and never added half filled.
            bool good = true;
            if (auto it = e.find("params"); it != e.end()) {
                if (!it->is_object()) good = false;
                else
                    for (const auto& [k, v] : it->items()) {
                        if (!v.is_string()) good = false;
                        else params[k] = v.get<std::string>();
                    }
            }
            if (auto it = e.find("status"); it != e.end()) {
                if (it->is_number_integer() && it->get<int>() >= 100 && it->get<int>() <= 999)
                    reply.status = it->get<int>();
                else good = false;
            }
            if (auto it = e.find("headers"); it != e.end()) {
                if (!it->is_object()) good = false;
                else
                    for (const auto& [k, v] : it->items()) {
                        if (!v.is_string()) good = false;
                        else reply.headers.emplace_back(k, v.get<std::string>());
                    }
            }
            if (auto list = e.find("list"); list != e.end()) {
                std::string why;
                // The list is not built when an earlier field was malformed; why is set aside then
                // and the fixed message is used.
                auto handler = good ? ListRoutes::handler(*list, &why) : std::nullopt;
                if (!handler) {
                    fail(where + ": " + (good ? why : "malformed \"params\""));
                    continue;
                }
                // List rows may name this server (picture addresses) or another peer too.
                route(method, e["path"].get<std::string>(),
                      Handler([this, handler = std::move(*handler)](const RecordedRequest& request) {
                          // Marks are filled in the finished reply on each request, so they follow
                          // the current port and the latest setMark() values.
                          Reply r = handler(request);
                          fillMarks(r);
                          return r;
                      }),
                      std::move(params));
                ++added;
                continue;
            }
            // If an entry has several of them, "body" comes before "text", and "text" before
            // "file". The body is written out anew, so it loses the file's spacing and has its
            // keys in sorted order.
            if (auto it = e.find("body"); it != e.end()) {
                reply.body = it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            } else if (auto t = e.find("text"); t != e.end()) {
                if (!t->is_string()) good = false;
                else {
                    reply.body = t->get<std::string>();
                    reply.contentType = "text/plain; charset=utf-8";
                }
            } else if (auto f = e.find("file"); f != e.end()) {
                fs::path rel = f->is_string() ? fs::path(f->get<std::string>()) : fs::path();
                // Only a relative path without any ".." part is accepted, so "../x" and "a/../b"
                // are both refused. A value that is not a text becomes an empty path and is
                // refused too.
                bool inside = !rel.empty() && rel.is_relative();
                for (const auto& part : rel)
                    if (part == "..") inside = false;
                std::ifstream data(root / rel, std::ios::binary);
                if (!inside || !data) {
                    fail(where + ": cannot read \"file\" (a path below the data folder)");
                    continue;
                }
                std::stringstream bytes;
                bytes << data.rdbuf();
                reply.body = bytes.str();
                reply.contentType = contentTypeOf(rel);
            }
            // Comes after the body fields, so an explicit type replaces the one derived from
            // "text" or the file's extension.
            if (auto it = e.find("contentType"); it != e.end()) {
                if (it->is_string()) reply.contentType = it->get<std::string>();
                else good = false;
            }
            if (!good) {
                fail(where + ": malformed \"params\", \"status\", \"headers\", \"text\" or \"contentType\"");
                continue;
            }
            // Only bodies with a possible mark pay for a handler; the others are stored as fixed
            // replies.
            if (reply.body.find("{{") != std::string::npos) {
                // The data may name this server or another peer, whose ports are known only at start.
                route(method, e["path"].get<std::string>(),
                      Handler([this, reply](const RecordedRequest&) {
                          // Fills a copy, so the stored reply keeps its marks for the next
                          // request, when the port or a value may have changed.
                          Reply r = reply;
                          fillMarks(r);
                          return r;
                      }),
                      std::move(params));
            } else {
                route(method, e["path"].get<std::string>(), std::move(reply), std::move(params));
            }
            ++added;
        }
    }
    return added;
}

std::string localTimeText(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);  // not localtime: the peers' threads call it together
    char text[64];
    // strftime returns 0 when the text and its terminator do not fit in 64 bytes, and the buffer's
    // content is then unspecified, so an empty string is returned.
    return std::strftime(text, sizeof text, format, &local) ? text : "";
}

// A file that is missing, is not JSON or holds no array gives an empty array, so callers can loop
// over the result without checks.
nlohmann::json demoRoutes(const std::string& routesFile) {
    std::ifstream in(routesFile);
    auto routes = nlohmann::json::parse(in, nullptr, false);
    return routes.is_array() ? routes : nlohmann::json::array();
}

// Pairs each route's path with its body's "returnStatus", or an empty array when that key is
// absent. Entries without a text path or an object body are left out, because value() throws on
// anything but an object.
std::vector<std::pair<std::string, nlohmann::json>> demoRows(const std::string& routesFile) {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    for (const auto& r : demoRoutes(routesFile))
        if (r.is_object() && r.contains("path") && r["path"].is_string() && r.contains("body") &&
            r["body"].is_object())
            out.emplace_back(r["path"].get<std::string>(), r["body"].value("returnStatus", nlohmann::json::array()));
    return out;
}

// Compiled into this file alone, so that other objects do not depend on
// where the checkout lives.
std::string demoDataDir() { return ZQ_PEERS_DATA_DIR; }

}  // namespace peers
