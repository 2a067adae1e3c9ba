#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/RunLoop.h"

namespace os {

enum class HttpMethod { Get, Post };

enum class HttpError {
    None,          // a complete reply arrived (whatever its status)
    BadUrl,        // the address cannot be used
    HostNotFound,  // the host name did not resolve
    Refused,       // nobody listens there
    TimedOut,      // nothing moved for the request's time-out, or the whole took past its deadline
    CutOff,        // the reply came short: the connection closed before it was complete (or
                   // without any), or its compressed body ends before its stream does
    TooLarge,      // the reply exceeded the request's size limit
    Other,
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::string body;         // raw bytes sent with a POST
    std::string contentType;  // empty: no Content-Type header at all
    HttpHeaders headers;      // extra request headers (Content-Length is always the body's own)
    // Seconds without any progress (connecting, sending or receiving) after
    // which the request fails with TimedOut. Counted on the run loop's clock.
    double timeout = 60.0;
    // Seconds for the whole request, however steadily its bytes come, after
    // which it fails with TimedOut too; 0: kDeadlineFactor times the timeout.
    double deadline = 0;
    static constexpr double kDeadlineFactor = 2;
    // A reply body past this fails with TooLarge, counted as the caller gets
    // it (a gzip or deflate reply: inflated); one whose Content-Length says
    // so, uncompressed, fails before its body is read.
    std::size_t maxBodyBytes = std::size_t(256) << 20;
    // A read that may go twice (a list, a detail, a picture, a download):
    // it may share a kept connection, which curl sends again on a new one
    // when the kept one dies before the reply. Unmarked, a request goes
    // once: each of its legs on a connection of its own that is closed
    // after it, so a connection lost after it went is a CutOff, an unknown
    // outcome for the caller, never a second send. A sender that forgets
    // the mark costs a connection, nothing more. Either way a redirect
    // (300, 301, 302, 303, 307, 308 with a Location) is followed, at most
    // ten: the server acted on nothing. A 303, and a 301 or 302 to a POST,
    // go on as a GET; a 307 or 308 sends the request as it was. A leg to
    // another server carries no Authorization or Cookie header.
    bool mayRepeat = false;
};

struct HttpResponse {
    HttpError error = HttpError::None;
    std::string message;  // why it failed; empty on success
    int status = 0;       // HTTP status of the reply (any value: callers decide)
    HttpHeaders headers;  // headers of the final reply, as received
    std::string body;     // reply bytes

    bool ok() const { return error == HttpError::None; }
    // First header of that name (case-insensitive), or "".
    std::string header(const std::string& name) const;
};

// One HTTP request on libcurl. Transfers share one multi handle: the
// request goes out from start(), the loop's thread runs the reply itself
// while it sleeps waiting for it, and a worker thread moves every transfer
// whose loop is busy, and every reply of 1 MiB or more (by its length or as
// it comes), so that no loop copies a large reply in. A loop never waits for
// the worker: starting, cancelling and counting requests only queue or read
// under a lock held for a few lines, and what the worker is doing meanwhile
// it finishes on its own. Every request says it takes gzip and deflate
// replies, and gets them inflated ("deflate" zlib-wrapped or bare, gzip in
// one member or more); a compressed body is whole only when its stream
// ended (deflate's final block, each gzip member's trailer): one cut short
// inside whole framing is a CutOff, and one that cannot be inflated, or
// comes in a coding not known here, is malformed (Other). Each completion
// is posted to the run loop given at
// start (the main loop by default) and runs there exactly once, unless
// cancel() came first. A running connection keeps itself alive: dropping the
// last handle does not stop it.
//
// start(), cancel() and the completion belong to the loop's thread.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
    struct Private {};

public:
    // The response is the completion's own: it may move the body out
    // (a completion taking `const HttpResponse&` fits too).
    using Completion = std::function<void(HttpResponse&)>;

    static std::shared_ptr<HttpConnection> start(HttpRequest request, Completion completion,
                                                 RunLoop& loop = RunLoop::main());
    static std::shared_ptr<HttpConnection> get(const std::string& url, double timeout,
                                               Completion completion);
    static std::shared_ptr<HttpConnection> post(const std::string& url, std::string body,
                                                const std::string& contentType, double timeout,
                                                Completion completion);

    // Transfers started on the loop whose reply is not in yet (cancelled
    // ones are not counted). Any thread.
    static int transfersRunning(RunLoop& loop = RunLoop::main());

    HttpConnection(Private, HttpRequest request, Completion completion, RunLoop& loop);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Stops the transfer; its completion never runs, even when the reply is
    // already in and its completion waits in the loop. No effect once the
    // completion has run.
    void cancel();

    // Neither completed nor cancelled yet.
    bool isRunning() const { return !completed_ && !cancelled_; }
    bool isCancelled() const { return cancelled_; }
    const HttpRequest& request() const { return request_; }

    // The loop time of the transfer's last progress (its start before any). Any thread.
    double lastProgress() const { return movedAt_.load(std::memory_order_relaxed); }

    // The transfer is over and its completion is queued on the loop (or it
    // was cancelled). Any thread.
    bool transferEnded() const { return transferEnded_.load(); }

    // The body length the reply's headers announced (a success's, not
    // compressed), once they are in; -1 before, or when none did. Any thread.
    long long announcedBytes() const { return announced_.load(std::memory_order_relaxed); }
    // Body bytes of the reply received so far. Any thread.
    std::size_t receivedBytes() const { return received_.load(std::memory_order_relaxed); }

private:
    friend class HttpWorker;
    void complete(HttpResponse& response);
    // Bytes moved (on the thread running the transfer): the idle time-out starts again.
    void moved();
    // Loop thread: the time-out timer.
    void armTimeout(double delay);
    void checkTimeout();
    void stopTimer();

    const std::uint64_t id_;
    const HttpRequest request_;
    Completion completion_;
    RunLoop& loop_;
    bool completed_ = false;
    bool cancelled_ = false;
    RunLoop::TimerId timer_ = 0;
    double startedAt_ = 0;            // loop time of start()
    std::atomic<double> movedAt_{0};  // loop time of the last progress
    std::atomic<bool> transferEnded_{false};
    std::atomic<long long> announced_{-1};
    std::atomic<std::size_t> received_{0};
};

}  // namespace os
