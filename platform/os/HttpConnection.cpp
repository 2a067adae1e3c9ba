#include "os/HttpConnection.h"

#include <curl/curl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// The one worker thread that runs every transfer through a curl multi handle.
class HttpWorker {
public:
    static HttpWorker& shared() {
        static HttpWorker worker;
        return worker;
    }

    void add(std::shared_ptr<HttpConnection> connection) {
        Sleep how;
        {
            std::lock_guard lock(mu_);
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
            toAdd_.push_back(std::move(connection));
            how = workQueued();
        }
        wake(how);
    }

    void cancel(std::uint64_t id) {
        Sleep how;
        {
            std::lock_guard lock(mu_);
            toCancel_.push_back(id);
            how = workQueued();
        }
        wake(how);
    }

private:
    struct Transfer {
        std::shared_ptr<HttpConnection> connection;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        HttpResponse response;
        curl_off_t downloaded = 0, uploaded = 0;
        bool tooLarge = false;
        char errorText[CURL_ERROR_SIZE] = {};
    };

    HttpWorker() {
        RunLoop::main();  // built first, so it outlives the worker at exit
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
    }

    ~HttpWorker() {
        Sleep how;
        {
            std::lock_guard lock(mu_);
            stop_ = true;
            how = workQueued();
        }
        wake(how);
        if (thread_.joinable()) thread_.join();
        for (auto& [id, t] : transfers_) release(*t);
        for (auto& t : retired_) release(*t);
        if (spare_) curl_easy_cleanup(spare_);
        curl_multi_cleanup(multi_);
        curl_global_cleanup();
    }

    // Where the worker sleeps: for want of work on its futex, with
    // transfers running in curl_multi_poll. A worker awake finds what was
    // queued before it sleeps again, and needs no call.
    enum class Sleep { Awake, Idle, Polling };

    // With mu_ held, after queueing work: ends a spin for it, and says how
    // to wake a sleeping worker (once).
    Sleep workQueued() {
        queued_.store(true, std::memory_order_release);
        return std::exchange(sleep_, Sleep::Awake);
    }

    void wake(Sleep how) {
        if (how == Sleep::Idle) {
            idleWord_.store(1);
            syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&idleWord_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        } else if (how == Sleep::Polling) {
            curl_multi_wakeup(multi_);
        }
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        if (t->response.body.size() + n > t->connection->request_.maxBodyBytes) {
            t->tooLarge = true;
            return 0;  // aborts with a write error
        }
        t->response.body.append(data, n);
        return n;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        t->connection->moved();
        std::string_view line(data, n);
        if (line.substr(0, 5) == "HTTP/") {
            t->response.headers.clear();  // a new reply (after a redirect or a 100)
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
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

    // Spins for the next request before sleeping: a caller that starts its
    // next request from the last one's completion does so within a few tens
    // of microseconds, and finding it awake saves a futex wake on each side
    // and the wake-up latency of this thread.
    void awaitQueued() {
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
        while (!queued_.load(std::memory_order_acquire)) {
            for (int i = 0; i < 64; ++i) cpuRelax();
            if (std::chrono::steady_clock::now() >= until) return;
        }
    }

    static void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    void run() {
        bool spun = false;
        for (;;) {
            std::vector<std::shared_ptr<HttpConnection>> adds;
            std::vector<std::uint64_t> cancels;
            bool idle = false, spin = false;
            {
                std::lock_guard lock(mu_);
                if (stop_) return;
                adds.swap(toAdd_);
                cancels.swap(toCancel_);
                queued_.store(false, std::memory_order_relaxed);
                if (adds.empty() && cancels.empty() && transfers_.empty()) {
                    if (spun) {
                        sleep_ = Sleep::Idle;
                        idle = true;
                        idleWord_.store(0);
                    } else {
                        spin = true;
                    }
                }
            }
            spun = spin;
            if (spin) {
                awaitQueued();
                continue;
            }
            if (idle) {
                tidy();
                // Nothing to watch: sleep on a futex rather than in curl's
                // poll, whose wake-up costs a socket write and two reads.
                while (idleWord_.load() == 0)
                    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&idleWord_), FUTEX_WAIT_PRIVATE, 0,
                            nullptr, nullptr, 0);
                continue;
            }
            // Adds first: a request cancelled (or timed out) right after its
            // start comes in the same batch as its add.
            for (auto& connection : adds) begin(std::move(connection));
            for (auto id : cancels) {
                auto it = transfers_.find(id);
                if (it == transfers_.end()) continue;
                release(*it->second);
                it->second->connection->transferEnded_ = true;  // its connection is let go by now
                transfers_.erase(it);
            }

            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
                if (t) finish(*t, msg->data.result);
            }

            // Time-outs are the run loop's (HttpConnection::checkTimeout):
            // the worker sleeps until a socket, curl's own timer or add/cancel
            // wakes it; with no transfer left, on its futex (above).
            if (transfers_.empty()) continue;
            {
                std::lock_guard lock(mu_);
                if (stop_ || !toAdd_.empty() || !toCancel_.empty()) continue;
                sleep_ = Sleep::Polling;
            }
            // While the reply travels: what the last transfers left, and
            // the next request's handle.
            tidy();
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
            std::lock_guard lock(mu_);
            sleep_ = Sleep::Awake;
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
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpWorker::onBody);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpWorker::onHeader);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpWorker::onProgress);
        return e;
    }

    // One unused handle kept ready, so that a request's start does not wait
    // for its making. Never used for a transfer before, so no reply's state.
    void makeSpare() {
        if (!spare_) spare_ = freshHandle();
    }

    // Frees the handles of finished transfers and makes the spare: work
    // kept out of the way between a reply and the next request.
    void tidy() {
        for (auto& t : retired_) release(*t);
        retired_.clear();
        makeSpare();
    }

    void begin(std::shared_ptr<HttpConnection> connection) {
        auto t = std::make_unique<Transfer>();
        const HttpRequest& r = connection->request_;
        t->connection = std::move(connection);

        CURL* e = std::exchange(spare_, nullptr);
        if (!e) e = freshHandle();
        t->easy = e;
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());

        if (r.method == HttpMethod::Post) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            // No guessed form type when the caller gives none; no 100-continue round trip.
            t->headerList = curl_slist_append(t->headerList, r.contentType.empty()
                                                                 ? "Content-Type:"
                                                                 : ("Content-Type: " + r.contentType).c_str());
            t->headerList = curl_slist_append(t->headerList, "Expect:");
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
        for (const auto& [name, value] : r.headers) {
            // Header lines never carry line breaks; the body's length is always curl's own count.
            if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos || equalsIgnoringCase(name, "Content-Length"))
                continue;
            t->headerList = curl_slist_append(t->headerList, (name + ": " + value).c_str());
        }
        if (t->headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

        Transfer* raw = t.get();
        transfers_.emplace(raw->connection->id_, std::move(t));
        if (curl_multi_add_handle(multi_, e) != CURLM_OK) finish(*raw, CURLE_FAILED_INIT);
    }

    void finish(Transfer& t, CURLcode code) {
        HttpResponse response = std::move(t.response);
        const HttpRequest& r = t.connection->request_;
        if (code == CURLE_OK) {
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
                response.message = "invalid address \"" + r.url + "\": " + detail;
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
                if (t.tooLarge) {
                    response.error = HttpError::TooLarge;
                    response.message = "reply larger than " + std::to_string(r.maxBodyBytes) + " bytes";
                } else {
                    response.error = HttpError::Other;
                    response.message = detail;
                }
            }
            response.status = 0;
            response.headers.clear();
            response.body.clear();
        }

        // The completion goes first; the handle is freed only once the
        // next request is on its way (tidy).
        auto connection = std::move(t.connection);
        connection->loop_.post([connection, response = std::move(response)] { connection->complete(response); });
        // Its connection is back in the multi handle's cache already.
        auto it = transfers_.find(connection->id_);
        retired_.push_back(std::move(it->second));
        transfers_.erase(it);
        connection->transferEnded_ = true;
        // Our reference goes now; the loop's task may already hold the last one.
        connection.reset();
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

    CURLM* multi_ = nullptr;
    CURL* spare_ = nullptr;  // worker thread only
    std::thread thread_;
    std::mutex mu_;
    bool stop_ = false;
    Sleep sleep_ = Sleep::Awake;
    std::atomic<std::uint32_t> idleWord_{0};
    std::atomic<bool> queued_{false};  // work queued since the worker last took it
    static constexpr int kSpinMicroseconds = 50;
    std::vector<std::shared_ptr<HttpConnection>> toAdd_;
    std::vector<std::uint64_t> toCancel_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;  // worker thread only
    std::vector<std::unique_ptr<Transfer>> retired_;  // finished, handles not yet freed; worker only
};

HttpConnection::HttpConnection(Private, HttpRequest request, Completion completion, RunLoop& loop)
    : id_(nextConnectionId()), request_(std::move(request)), completion_(std::move(completion)), loop_(loop) {}

HttpConnection::~HttpConnection() = default;

std::shared_ptr<HttpConnection> HttpConnection::start(HttpRequest request, Completion completion, RunLoop& loop) {
    auto connection = std::make_shared<HttpConnection>(Private{}, std::move(request), std::move(completion), loop);
    connection->movedAt_ = loop.now();
    connection->armTimeout(idleLimit(connection->request_));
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
    double due = movedAt_.load(std::memory_order_relaxed) + idleLimit(request_);
    if (now < due) {
        armTimeout(due - now);
        return;
    }
    HttpWorker::shared().cancel(id_);
    HttpResponse response;
    response.error = HttpError::TimedOut;
    response.message = timedOutMessage(request_);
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

void HttpConnection::complete(const HttpResponse& response) {
    if (completed_ || cancelled_) return;
    completed_ = true;
    stopTimer();
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(response);
}

}  // namespace os
