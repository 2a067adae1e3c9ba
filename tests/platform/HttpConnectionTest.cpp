#include "os/HttpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "peers/PlatformServer.h"
#include "peers/VerbatimReplies.h"

namespace {

using os::HttpConnection;
using os::HttpError;
using os::HttpMethod;
using os::HttpRequest;
using os::HttpResponse;
using peers::PlatformServer;
using peers::Reply;

class HttpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop.resetManual();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override { server.stop(); }

    std::string url(const std::string& path) const { return server.baseUrl() + path; }

    // Starts the request and pumps the loop until its completion ran.
    HttpResponse fetch(HttpRequest request) {
        std::optional<HttpResponse> got;
        auto connection = HttpConnection::start(std::move(request), [&](const HttpResponse& r) { got = r; });
        EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }, 20.0));
        if (got) return *got;
        connection->cancel();
        HttpResponse none;
        none.error = HttpError::Other;
        none.message = "no completion";
        return none;
    }
    // A GET that may go twice (and so share a kept connection).
    static HttpRequest readOf(const std::string& address, double timeout = 30.0) {
        HttpRequest r;
        r.url = address;
        r.timeout = timeout;
        r.mayRepeat = true;
        return r;
    }
    HttpResponse get(const std::string& path, double timeout = 10.0) {
        HttpRequest r;
        r.url = url(path);
        r.timeout = timeout;
        return fetch(std::move(r));
    }

    os::RunLoop& loop = os::RunLoop::main();
    PlatformServer server;
};

TEST_F(HttpConnectionTest, GetSendsQueryAndHeadersAndDeliversStatusHeadersAndBytes) {
    std::string bytes("\x00\x01\xff{\"a\":1}\r\n", 11);
    Reply reply = Reply::text(bytes, "application/octet-stream");
    reply.headers = {{"X-Served-By", "peer"}};
    server.route("GET", "/port/list/*/", reply);

    HttpRequest r;
    r.url = url("port/list/1/?search=%7B%22a%22:%22x%20y%22%7D&user=%E5%BC%A0");
    r.headers = {{"X-Client", "zq"}};
    std::thread::id completedOn;
    std::optional<HttpResponse> got;
    HttpConnection::start(r, [&](const HttpResponse& resp) {
        completedOn = std::this_thread::get_id();
        got = resp;
    });
    EXPECT_FALSE(got) << "the completion never runs inside start()";
    ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }));
    EXPECT_EQ(completedOn, std::this_thread::get_id());

    ASSERT_TRUE(got->ok()) << got->message;
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, bytes);
    EXPECT_EQ(got->header("x-served-by"), "peer");
    EXPECT_EQ(got->header("Content-Type"), "application/octet-stream");

    auto seen = server.lastRequest();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "GET");
    EXPECT_EQ(seen->target, "/port/list/1/?search=%7B%22a%22:%22x%20y%22%7D&user=%E5%BC%A0");
    EXPECT_EQ(seen->path, "/port/list/1/");
    EXPECT_EQ(seen->param("search"), "{\"a\":\"x y\"}");
    EXPECT_EQ(seen->param("user"), "张");
    EXPECT_EQ(seen->header("X-Client"), "zq");
    EXPECT_TRUE(seen->body.empty());
}

TEST_F(HttpConnectionTest, PostSendsTheRawBodyWithItsContentTypeOrNone) {
    server.route("POST", "/port/*", Reply::json({{"returnCode", "0"}, {"id", "42"}}));
    std::string jpeg("\xff\xd8\xff\xe0\x00\x10JFIF\x00 tail", 15);

    HttpRequest photo;
    photo.method = HttpMethod::Post;
    photo.url = url("port/ImageUpload?info=%7B%22Type%22:%226%22%7D");
    photo.body = jpeg;
    photo.contentType = "binary/octet-stream";
    // A caller's Content-Length cannot break the framing: the body's own count goes up.
    photo.headers = {{"Content-Length", "3"}, {"X-Bad\r\nInjected", "1"}, {"X-Split", "a\r\nX-Injected: 1"}};
    HttpResponse resp = fetch(photo);
    ASSERT_TRUE(resp.ok()) << resp.message;
    EXPECT_EQ(nlohmann::json::parse(resp.body)["id"], "42");

    auto seen = server.lastRequest();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->path, "/port/ImageUpload");
    EXPECT_EQ(seen->param("info"), "{\"Type\":\"6\"}");
    EXPECT_EQ(seen->body, jpeg);
    EXPECT_EQ(seen->header("Content-Type"), "binary/octet-stream");
    EXPECT_EQ(seen->header("Content-Length"), std::to_string(jpeg.size()));
    EXPECT_FALSE(seen->hasHeader("Expect"));
    EXPECT_FALSE(seen->hasHeader("X-Injected"));
    EXPECT_FALSE(seen->hasHeader("X-Split"));

    // A text body without a content type goes up without one (no guessed form type).
    std::string record = "{\"TaskId\":\"7\",\"Result\":\"合格\"}";
    HttpRequest plain;
    plain.method = HttpMethod::Post;
    plain.url = url("port/result");
    plain.body = record;
    resp = fetch(plain);
    ASSERT_TRUE(resp.ok()) << resp.message;
    seen = server.lastRequest();
    EXPECT_EQ(seen->body, record);
    EXPECT_FALSE(seen->hasHeader("Content-Type"));

    // A large body (well past any 100-continue threshold) arrives whole.
    std::string big(3 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 4099) big[i] = char(i);
    plain.body = big;
    resp = fetch(plain);
    ASSERT_TRUE(resp.ok()) << resp.message;
    EXPECT_EQ(server.lastRequest()->body, big);
}

// Requests one after another over one kept connection: none carries the
// method, body, content type or headers of the one before.
TEST_F(HttpConnectionTest, ARequestOnAKeptConnectionCarriesNothingIntoTheNextOne) {
    PlatformServer kept;
    kept.setKeepAlive(true);
    kept.route("GET", "/r/*", [](const peers::RecordedRequest& r) { return Reply::text("got " + r.path); });
    kept.route("POST", "/r/*", [](const peers::RecordedRequest& r) { return Reply::text("posted " + r.body); });
    ASSERT_TRUE(kept.start());

    struct Case {
        HttpMethod method;
        std::string path, body, contentType;
        os::HttpHeaders headers;
    };
    const Case cases[] = {
        {HttpMethod::Get, "r/1?a=1", "", "", {{"X-First", "1"}}},
        {HttpMethod::Post, "r/2", "{\"k\":\"v\"}", "application/json", {{"X-Second", "2"}}},
        {HttpMethod::Get, "r/3", "", "", {}},
        {HttpMethod::Post, "r/4", "plain", "", {}},
        {HttpMethod::Post, "r/5", "", "text/plain", {}},
        {HttpMethod::Get, "r/6", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest r;
        r.method = c.method;
        r.url = kept.baseUrl() + c.path;
        r.body = c.body;
        r.contentType = c.contentType;
        r.headers = c.headers;
        r.mayRepeat = true;  // one kept connection for all
        HttpResponse resp = fetch(r);
        ASSERT_TRUE(resp.ok()) << resp.message;
        bool post = c.method == HttpMethod::Post;
        std::string path = c.path.substr(0, c.path.find('?'));
        EXPECT_EQ(resp.body, post ? "posted " + c.body : "got /" + path);

        auto seen = kept.lastRequest();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->method, post ? "POST" : "GET");
        EXPECT_EQ(seen->path, "/" + path);
        EXPECT_EQ(seen->body, c.body);
        EXPECT_EQ(seen->header("Content-Type"), c.contentType);
        EXPECT_EQ(seen->hasHeader("Content-Length"), post);
        EXPECT_FALSE(seen->hasHeader("Expect"));
        EXPECT_EQ(seen->hasHeader("X-First"), c.headers.size() == 1 && c.headers[0].first == "X-First");
        EXPECT_EQ(seen->hasHeader("X-Second"), c.headers.size() == 1 && c.headers[0].first == "X-Second");
    }
    EXPECT_EQ(kept.connectionCount(), 1u);
    kept.stop();
}

TEST_F(HttpConnectionTest, StatusesOtherThan2xxAreRepliesForTheCallerToJudge) {
    struct Case {
        int status;
        std::string body;
    } cases[] = {
        {404, "<html><body>Not Found</body></html>"},
        {500, "<html><body>Internal Server Error</body></html>"},
        {503, ""},
        {302, "moved nowhere"},  // no Location: nothing to follow
        {204, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.route("GET", "/status", Reply::text(c.body, "text/html", c.status));
        HttpResponse resp = get("status");
        EXPECT_TRUE(resp.ok()) << resp.message;
        EXPECT_EQ(resp.status, c.status);
        EXPECT_EQ(resp.body, c.body);
    }
}

TEST_F(HttpConnectionTest, ABodyThatIsNotJsonIsDeliveredAsDataAndTheParseIsTheCallers) {
    server.route("GET", "/page", Reply::text("<html>服务器维护中</html>", "text/html", 500));
    HttpResponse resp = get("page");
    ASSERT_TRUE(resp.ok());
    EXPECT_EQ(resp.body, "<html>服务器维护中</html>");
    EXPECT_TRUE(nlohmann::json::parse(resp.body, nullptr, false).is_discarded());

    server.route("GET", "/empty", Reply::text(""));
    resp = get("empty");
    ASSERT_TRUE(resp.ok());
    EXPECT_EQ(resp.status, 200);
    EXPECT_TRUE(resp.body.empty());
    EXPECT_TRUE(nlohmann::json::parse(resp.body, nullptr, false).is_discarded());
}

TEST_F(HttpConnectionTest, AStalledReplyTimesOutWithItsOwnShortTimeOutOnTheLoopClock) {
    server.route("GET", "/slow", Reply::stall(Reply::text("too late")));
    server.route("GET", "/fast", Reply::json({{"returnCode", "0"}}));

    int slowRuns = 0;
    std::optional<HttpResponse> slow, fast;
    HttpRequest r;
    r.url = url("slow");
    r.timeout = 0.2;
    auto held = HttpConnection::start(r, [&](const HttpResponse& resp) {
        ++slowRuns;
        slow = resp;
    });
    r.url = url("fast");
    r.timeout = 30;
    HttpConnection::start(r, [&](const HttpResponse& resp) { fast = resp; });
    ASSERT_TRUE(loop.runUntil([&] { return fast.has_value(); }));
    EXPECT_TRUE(fast->ok());
    ASSERT_TRUE(server.waitForRequests(2));

    // Real time passing does not count; the loop's clock does.
    loop.advance(0.15);
    EXPECT_FALSE(slow);
    EXPECT_TRUE(held->isRunning());
    loop.advance(0.1);
    ASSERT_TRUE(slow);
    EXPECT_FALSE(held->isRunning());
    EXPECT_EQ(slow->error, HttpError::TimedOut);
    EXPECT_NE(slow->message.find("timed out"), std::string::npos) << slow->message;
    EXPECT_EQ(slow->status, 0);
    EXPECT_TRUE(slow->body.empty());

    // The worker lets the transfer go; the late reply completes nothing.
    for (int i = 0; i < 20000 && !held->transferEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(held->transferEnded());
    server.release();
    EXPECT_TRUE(get("fast").ok());
    loop.advance(60);
    EXPECT_EQ(slowRuns, 1);
}

TEST_F(HttpConnectionTest, AReplyThatKeepsTricklingInEndsAtTheWholeRequestsDeadline) {
    // One byte at each release: the request never waits its 10 s idle time-out.
    server.route("GET", "/drip", Reply::drip(Reply::text(std::string(100, 'd'))));
    server.route("GET", "/short", Reply::drip(Reply::text("ok!")));
    // Progress taken by the worker wakes no loop: look again every 10 ms (10 s at most).
    auto waitFor = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) loop.runUntil(done, 0.01);
        return done();
    };
    struct Case {
        const char* what;
        double deadline;  // 0: twice the idle time-out
        double ends;
    } cases[] = {{"the default deadline", 0, 20}, {"a deadline of its own", 13, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loop.resetManual();
        std::optional<HttpResponse> got;
        HttpRequest r;
        r.url = url("drip");
        r.timeout = 10;
        r.deadline = c.deadline;
        std::size_t asked = server.requestCount();
        auto held = HttpConnection::start(r, [&](const HttpResponse& resp) { got = resp; });
        ASSERT_TRUE(server.waitForRequests(asked + 1));
        double t = 0;
        while (t + 6 < c.ends) {
            loop.advance(6);
            t += 6;
            server.release();
            // Waits for the byte to be taken, at this moment of the loop's clock.
            ASSERT_TRUE(waitFor([&] { return held->lastProgress() == t; }));
            EXPECT_FALSE(got) << t;
        }
        loop.advance(c.ends - t - 0.01);
        EXPECT_FALSE(got);
        loop.advance(0.02);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->error, HttpError::TimedOut);
        EXPECT_NE(got->message.find("no complete reply within"), std::string::npos) << got->message;
        EXPECT_TRUE(got->body.empty());
        EXPECT_FALSE(held->isRunning());
    }

    // A reply that comes whole within the deadline is delivered as ever.
    loop.resetManual();
    std::optional<HttpResponse> got;
    HttpRequest r;
    r.url = url("short");
    r.timeout = 10;
    std::size_t asked = server.requestCount();
    auto held = HttpConnection::start(r, [&](const HttpResponse& resp) { got = resp; });
    ASSERT_TRUE(server.waitForRequests(asked + 1));
    // A byte a second (the headers may come after the first release, which then sends nothing).
    for (int i = 1; i <= 10 && !got; ++i) {
        loop.advance(1);
        server.release();
        waitFor([&] { return held->lastProgress() == loop.now() || got.has_value(); });
    }
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_LT(loop.now(), 10);
    ASSERT_TRUE(got->ok()) << got->message;
    EXPECT_EQ(got->body, "ok!");
}

TEST_F(HttpConnectionTest, ACancelledRequestNeverCompletes) {
    server.route("GET", "/stall", Reply::stall(Reply::json({{"returnCode", "0"}})));
    server.route("GET", "/quick", Reply::json({{"returnCode", "0"}}));
    int cancelledRuns = 0;

    // Cancelled while the server holds the reply back, which then comes.
    auto held = HttpConnection::get(url("stall"), 30, [&](const HttpResponse&) { ++cancelledRuns; });
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(held->isRunning());
    held->cancel();
    EXPECT_FALSE(held->isRunning());
    EXPECT_TRUE(held->isCancelled());
    server.release();

    // Cancelled after the reply is in and its completion already waits in the loop.
    auto done = HttpConnection::get(url("quick"), 30, [&](const HttpResponse&) { ++cancelledRuns; });
    for (int i = 0; i < 20000 && !done->transferEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done->transferEnded());
    done->cancel();
    done->cancel();  // twice is harmless

    // A later request on the same worker completes; nothing else does.
    bool after = false;
    HttpConnection::get(url("quick"), 30, [&](const HttpResponse& r) { after = r.ok(); });
    ASSERT_TRUE(loop.runUntil([&] { return after; }));
    loop.drain();
    EXPECT_EQ(cancelledRuns, 0);

    // Cancel from inside a completion: the other request of the pair stays silent.
    std::shared_ptr<HttpConnection> second;
    int secondRuns = 0;
    bool firstRan = false;
    auto first = HttpConnection::get(url("quick"), 30, [&](const HttpResponse&) {
        firstRan = true;
        second->cancel();
    });
    second = HttpConnection::get(url("stall"), 30, [&](const HttpResponse&) { ++secondRuns; });
    ASSERT_TRUE(loop.runUntil([&] { return firstRan; }));
    server.release();
    bool last = false;
    HttpConnection::get(url("quick"), 30, [&](const HttpResponse&) { last = true; });
    ASSERT_TRUE(loop.runUntil([&] { return last; }));
    EXPECT_EQ(secondRuns, 0);
}

TEST_F(HttpConnectionTest, ReusedConnectionsGiveEachRequestItsOwnReplyAfterTimeOutsAndCancels) {
    // A server that keeps its connections open, as a web server does.
    PlatformServer kept;
    kept.setKeepAlive(true);
    kept.route("GET", "/n/*", [](const peers::RecordedRequest& r) { return Reply::text(r.path); });
    kept.route("GET", "/stall", Reply::stall(Reply::text("the stalled reply")));
    ASSERT_TRUE(kept.start());
    auto fetchFrom = [&](const std::string& path, double timeout = 10.0) {
        HttpRequest r;
        r.url = kept.baseUrl() + path;
        r.timeout = timeout;
        r.mayRepeat = true;
        return fetch(std::move(r));
    };
    auto startOn = [&](const std::string& path, HttpConnection::Completion completion) {
        HttpRequest r;
        r.url = kept.baseUrl() + path;
        r.timeout = 30;
        r.mayRepeat = true;
        return HttpConnection::start(std::move(r), std::move(completion));
    };

    for (int i = 0; i < 5; ++i) {
        auto r = fetchFrom("n/" + std::to_string(i));
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.body, "/n/" + std::to_string(i));
    }
    EXPECT_EQ(kept.connectionCount(), 1u);

    // A request that times out on the reused connection: its reply, sent
    // later, reaches nobody; the next requests get their own.
    std::optional<HttpResponse> late;
    HttpRequest stalled;
    stalled.url = kept.baseUrl() + "stall";
    stalled.timeout = 0.2;
    stalled.mayRepeat = true;
    auto before = kept.requestCount();
    HttpConnection::start(stalled, [&](const HttpResponse& r) { late = r; });
    ASSERT_TRUE(kept.waitForRequests(before + 1));
    loop.advance(0.2);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->error, HttpError::TimedOut);
    EXPECT_EQ(fetchFrom("n/after-time-out").body, "/n/after-time-out");
    kept.release();
    EXPECT_EQ(fetchFrom("n/after-release").body, "/n/after-release");

    // The same for a request cancelled while the server holds its reply.
    int cancelledRuns = 0;
    before = kept.requestCount();
    auto held = startOn("stall", [&](const HttpResponse&) { ++cancelledRuns; });
    ASSERT_TRUE(kept.waitForRequests(before + 1));
    held->cancel();
    // The worker lets the transfer go before the reply is let out (else the
    // whole reply may come first and the connection stays fit for reuse).
    for (int i = 0; i < 20000 && !held->transferEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held->transferEnded());
    kept.release();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetchFrom("n/after-cancel" + std::to_string(i)).body, "/n/after-cancel" + std::to_string(i));
    loop.drain();
    EXPECT_EQ(cancelledRuns, 0);
    // Only the time-out and the cancel cost a new connection.
    EXPECT_EQ(kept.connectionCount(), 3u);

    // Cancelled at once, before the worker took it up: the transfer still
    // ends (it does not hold a connection until the server answers).
    auto quick = startOn("stall", [&](const HttpResponse&) { ++cancelledRuns; });
    quick->cancel();
    for (int i = 0; i < 20000 && !quick->transferEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(quick->transferEnded());
    EXPECT_EQ(fetchFrom("n/after-quick-cancel").body, "/n/after-quick-cancel");
    // Nothing timed out and cancelled fires later on the loop's clock.
    loop.advance(60);
    EXPECT_EQ(cancelledRuns, 0);
    EXPECT_EQ(fetchFrom("n/last").body, "/n/last");
    kept.release();
    kept.stop();
}

// A kept connection that dies after the request went and before any byte
// of its answer: libcurl sends the request again on a new connection by
// itself. Unless its sender marks it as a read that may go twice, a request
// never goes on a kept connection, so it reaches the server once and its
// outcome is unknown to the caller (CutOff); marked reads share one
// connection.
TEST_F(HttpConnectionTest, ARequestGoesOnceOnAConnectionOfItsOwnUnlessMarkedAsOneThatMayRepeat) {
    struct Case {
        const char* name;
        HttpMethod method;
        bool mayRepeat;
        std::size_t stored;    // what the server holds after the lost answer
        HttpError error;       // what the caller hears
    };
    const Case cases[] = {
        // Marked, the library's own second send stores the record twice and the caller hears success.
        {"GET marked", HttpMethod::Get, true, 2, HttpError::None},
        {"POST marked", HttpMethod::Post, true, 2, HttpError::None},
        {"GET unmarked", HttpMethod::Get, false, 1, HttpError::CutOff},
        {"POST unmarked", HttpMethod::Post, false, 1, HttpError::CutOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformServer kept;
        kept.setKeepAlive(true);
        std::atomic<std::size_t> stored{0};
        kept.route("GET", "/list", Reply::json({{"returnCode", "0"}, {"returnStatus", nlohmann::json::array()}}));
        kept.route("*", "/put", [&](const peers::RecordedRequest&) {
            ++stored;
            return Reply::json({{"returnCode", "0"}, {"id", "7"}});
        });
        ASSERT_TRUE(kept.start());
        auto read = [&] {
            HttpRequest r;
            r.url = kept.baseUrl() + "list";
            r.mayRepeat = true;
            return fetch(std::move(r));
        };
        ASSERT_TRUE(read().ok());
        ASSERT_TRUE(read().ok());
        ASSERT_EQ(kept.connectionCount(), 1u);

        kept.dropAnswerOnce("/put");
        HttpRequest w;
        w.method = c.method;
        w.url = kept.baseUrl() + "put?info=%7B%22Title%22%3A%22a%22%7D";
        if (c.method == HttpMethod::Post) w.body = "{\"Title\":\"a\"}";
        w.mayRepeat = c.mayRepeat;
        HttpResponse resp = fetch(w);
        EXPECT_EQ(resp.error, c.error) << resp.message;
        EXPECT_EQ(stored.load(), c.stored);
        EXPECT_EQ(kept.requestsTo("/put").size(), c.stored);
        // Unmarked: the write opened a connection of its own and left it closed.
        EXPECT_EQ(kept.connectionCount(), 2u);
        const std::size_t reusedBefore = kept.reusedRequestCount();
        EXPECT_EQ(reusedBefore, c.mayRepeat ? 2u : 1u);  // the second read (and the marked write)

        // Reads after it go on the connection the reads kept.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(read().ok());
        EXPECT_EQ(kept.reusedRequestCount(), reusedBefore + 3);
        EXPECT_EQ(kept.connectionCount(), 2u);

        // An unmarked write that is answered is one request on one new connection.
        if (!c.mayRepeat) {
            HttpResponse again = fetch(w);
            ASSERT_TRUE(again.ok()) << again.message;
            EXPECT_EQ(stored.load(), 2u);
            EXPECT_EQ(kept.connectionCount(), 3u);
            EXPECT_EQ(kept.reusedRequestCount(), reusedBefore + 3);
        }
        kept.stop();
    }
}

// A redirect means the server acted on nothing: every request follows it,
// to a bounded count. A 303 (and a 301 or 302 to a POST) goes on as a GET;
// a 307 or 308 sends the same request again to the new address.
TEST_F(HttpConnectionTest, EveryRequestFollowsARedirectAsItsStatusSays) {
    for (int status : {301, 302, 303, 307, 308}) {
        Reply moved = Reply::text("moved", "text/plain", status);
        moved.headers = {{"Location", "/put?to=" + std::to_string(status)}};
        server.route("*", "/moved/" + std::to_string(status), moved);
        Reply away = Reply::text("", "text/plain", status);
        away.headers = {{"Location", url("put")}};  // an absolute address
        server.route("*", "/away/" + std::to_string(status), away);
    }
    server.route("*", "/put", [](const peers::RecordedRequest& req) {
        return Reply::text(req.method + " " + req.body + " " + req.header("X-Token"));
    });
    Reply loop = Reply::text("", "text/plain", 302);
    loop.headers = {{"Location", "/loop"}};
    server.route("*", "/loop", loop);

    struct Case {
        const char* name;
        HttpMethod method;
        bool mayRepeat;
        int status;
        const char* arrives;  // as the target sees it
    };
    const Case cases[] = {
        {"a read, 302", HttpMethod::Get, true, 302, "GET  t"},
        {"a read, 301", HttpMethod::Get, true, 301, "GET  t"},
        {"an unmarked GET, 302", HttpMethod::Get, false, 302, "GET  t"},
        {"an unmarked GET, 308", HttpMethod::Get, false, 308, "GET  t"},
        {"a login's POST, 302", HttpMethod::Post, false, 302, "GET  t"},
        {"a login's POST, 301", HttpMethod::Post, false, 301, "GET  t"},
        {"a POST, 303", HttpMethod::Post, false, 303, "GET  t"},
        {"a POST, 307", HttpMethod::Post, false, 307, "POST a=1 t"},
        {"a POST, 308", HttpMethod::Post, false, 308, "POST a=1 t"},
    };
    for (const auto& c : cases) {
        for (const char* via : {"moved", "away"}) {
            SCOPED_TRACE(std::string(c.name) + " via " + via);
            server.clearRequests();
            HttpRequest r;
            r.method = c.method;
            r.url = url(std::string(via) + "/" + std::to_string(c.status));
            if (c.method == HttpMethod::Post) {
                r.body = "a=1";
                r.contentType = "application/x-www-form-urlencoded";
            }
            r.headers = {{"X-Token", "t"}};
            r.mayRepeat = c.mayRepeat;
            HttpResponse got = fetch(r);
            ASSERT_TRUE(got.ok()) << got.message;
            EXPECT_EQ(got.status, 200);
            EXPECT_EQ(got.body, c.arrives);  // the redirect's own body is nobody's
            EXPECT_EQ(got.header("Location"), "");  // the headers are the final reply's
            EXPECT_EQ(server.requestsTo("/put").size(), 1u);
            EXPECT_EQ(server.requestCount(), 2u);
        }
    }

    HttpRequest endless;
    endless.url = url("loop");
    HttpResponse got = fetch(endless);
    EXPECT_EQ(got.error, HttpError::Other);
    EXPECT_NE(got.message.find("redirects"), std::string::npos) << got.message;
    EXPECT_EQ(server.requestsTo("/loop").size(), 11u);  // the first and ten redirects
}

// Credentials set by the sender stay with the server they were given for:
// a redirect to another server gets the request without them.
TEST_F(HttpConnectionTest, ARedirectToAnotherServerCarriesNoCredentials) {
    PlatformServer other;
    other.route("GET", "/there", Reply::text("there"));
    ASSERT_TRUE(other.start());
    Reply away = Reply::text("", "text/plain", 302);
    away.headers = {{"Location", other.baseUrl() + "there"}};
    server.route("GET", "/away", away);
    Reply home = Reply::text("", "text/plain", 302);
    home.headers = {{"Location", "/here"}};
    server.route("GET", "/home", home);
    server.route("GET", "/here", Reply::text("here"));

    HttpRequest r;
    r.headers = {{"Authorization", "Basic dTpw"}, {"Cookie", "s=1"}, {"X-Token", "t"}};
    r.url = url("away");
    ASSERT_TRUE(fetch(r).ok());
    auto there = other.lastRequest();
    ASSERT_TRUE(there);
    EXPECT_FALSE(there->hasHeader("Authorization"));
    EXPECT_FALSE(there->hasHeader("Cookie"));
    EXPECT_EQ(there->header("X-Token"), "t");
    r.url = url("home");
    ASSERT_TRUE(fetch(r).ok());
    auto here = server.lastRequest();
    ASSERT_TRUE(here);
    EXPECT_EQ(here->path, "/here");
    EXPECT_EQ(here->header("Authorization"), "Basic dTpw");
    EXPECT_EQ(here->header("Cookie"), "s=1");
    other.stop();
}

// A request that goes once follows a redirect on a connection of its own
// too: with a kept connection to the same server at hand, the redirected
// leg does not ride it, so when the answer to it is lost the request has
// reached the server once and its outcome is unknown (a read shares the
// kept connection, and curl sends it again).
TEST_F(HttpConnectionTest, ARedirectedRequestThatGoesOnceGoesOnceWhenItsAnswerIsLost) {
    for (bool mayRepeat : {false, true}) {
        SCOPED_TRACE(mayRepeat ? "a read" : "unmarked");
        PlatformServer kept;
        kept.setKeepAlive(true);
        std::atomic<int> stored{0};
        kept.route("GET", "/list", Reply::text("[]"));
        Reply moved = Reply::text("", "text/plain", 307);
        moved.headers = {{"Location", "/put"}};
        kept.route("POST", "/login", moved);
        kept.route("POST", "/put", [&](const peers::RecordedRequest&) {
            ++stored;
            return Reply::text("stored");
        });
        ASSERT_TRUE(kept.start());
        HttpRequest read = readOf(kept.baseUrl() + "list");
        ASSERT_TRUE(fetch(read).ok());
        ASSERT_TRUE(fetch(read).ok());
        ASSERT_EQ(kept.connectionCount(), 1u);

        kept.dropAnswerOnce("/put");
        HttpRequest w;
        w.method = HttpMethod::Post;
        w.url = kept.baseUrl() + "login";
        w.body = "user=a";
        w.mayRepeat = mayRepeat;
        HttpResponse got = fetch(w);
        if (mayRepeat) {
            EXPECT_TRUE(got.ok()) << got.message;
            EXPECT_EQ(stored.load(), 2);
            continue;
        }
        EXPECT_EQ(got.error, HttpError::CutOff) << got.message;
        EXPECT_EQ(stored.load(), 1);
        EXPECT_EQ(kept.requestsTo("/put").size(), 1u);
        EXPECT_EQ(kept.requestsTo("/login").size(), 1u);
        // Each leg on a new connection; the kept one served only the second read.
        EXPECT_EQ(kept.connectionCount(), 3u);
        EXPECT_EQ(kept.reusedRequestCount(), 1u);
        kept.stop();
    }
}

TEST_F(HttpConnectionTest, ARunningRequestKeepsItselfAliveWithoutAHandle) {
    server.route("GET", "/x", Reply::json({{"returnCode", "0"}}));
    auto flag = std::make_shared<int>(0);
    std::weak_ptr<HttpConnection> weak;
    {
        auto c = HttpConnection::get(url("x"), 10, [flag](const HttpResponse& r) { *flag = r.ok() ? 1 : 2; });
        weak = c;
    }
    ASSERT_TRUE(loop.runUntil([&] { return *flag != 0; }));
    EXPECT_EQ(*flag, 1);
    loop.drain();
    // The worker lets go of it right after queueing the completion.
    for (int i = 0; i < 5000 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weak.expired()) << "released after its completion";
    EXPECT_EQ(flag.use_count(), 1) << "the completion is dropped once it ran";
}

TEST_F(HttpConnectionTest, TransportFailuresCompleteOnceWithAClearError) {
    // A port bound but not listening refuses connections.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/service/";

    server.route("GET", "/drop", Reply::drop());
    server.route("GET", "/cut", Reply::cutOff(std::string(4000, 'j')));
    server.route("GET", "/big", Reply::text(std::string(5000, 'b')));

    struct Case {
        std::string name, url;
        HttpError error;
        std::string message;
        std::size_t maxBody = std::size_t(256) << 20;
    } cases[] = {
        {"refused", refused, HttpError::Refused, "refused"},
        {"dropped", url("drop"), HttpError::CutOff, "without a reply"},
        {"cut off", url("cut"), HttpError::CutOff, "cut off"},
        {"too large", url("big"), HttpError::TooLarge, "larger than 1000", 1000},
        {"empty address", "", HttpError::BadUrl, "invalid address"},
        {"not http", "ftp://127.0.0.1/x", HttpError::BadUrl, "invalid address"},
        {"garbage", "http://[::1", HttpError::BadUrl, "invalid address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest r;
        r.url = c.url;
        r.timeout = 10;
        r.maxBodyBytes = c.maxBody;
        int runs = 0;
        std::optional<HttpResponse> got;
        HttpConnection::start(r, [&](const HttpResponse& resp) {
            ++runs;
            got = resp;
        });
        ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }));
        loop.drain();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(got->error, c.error) << got->message;
        EXPECT_FALSE(got->ok());
        EXPECT_NE(got->message.find(c.message), std::string::npos) << got->message;
        EXPECT_TRUE(got->body.empty());
    }
    ::close(fd);
}

TEST_F(HttpConnectionTest, ManyRequestsInFlightEachGetTheirOwnReply) {
    server.route("*", "/echo/*", [](const peers::RecordedRequest& req) {
        Reply r = Reply::json({{"n", req.param("n")}, {"body", req.body}});
        // Some replies take longer, so the completions come out of order.
        if (std::stoi(req.param("n")) % 3 == 0) r.delay = 0.05;
        return r;
    });
    const int count = 60;
    std::vector<std::optional<HttpResponse>> got(count);
    std::vector<std::shared_ptr<HttpConnection>> connections;
    for (int i = 0; i < count; ++i) {
        std::string u = url("echo/x?n=" + std::to_string(i));
        auto done = [&got, i](const HttpResponse& r) { got[i] = r; };
        connections.push_back(i % 2 ? HttpConnection::post(u, "body " + std::to_string(i), "text/plain", 20, done)
                                    : HttpConnection::get(u, 20, done));
    }
    // Every fifth one is cancelled at once.
    for (int i = 0; i < count; i += 5) connections[i]->cancel();

    ASSERT_TRUE(loop.runUntil(
        [&] {
            for (int i = 0; i < count; ++i)
                if (i % 5 && !got[i]) return false;
            return true;
        },
        60.0));
    loop.drain();
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        if (i % 5 == 0) {
            EXPECT_FALSE(got[i]);
            continue;
        }
        ASSERT_TRUE(got[i]->ok()) << got[i]->message;
        auto j = nlohmann::json::parse(got[i]->body);
        EXPECT_EQ(j["n"], std::to_string(i));
        EXPECT_EQ(j["body"], i % 2 ? "body " + std::to_string(i) : "");
    }
}

TEST_F(HttpConnectionTest, ALoopAsleepOnATransferStillRunsWorkFromOtherThreadsAndTheReplyComesWhole) {
    // The loop's thread sleeps on the transfer's socket; each post wakes it
    // and hands the socket back to the worker until it sleeps again.
    PlatformServer kept;
    kept.setKeepAlive(true);
    const std::string big(3 << 20, 'z');
    kept.route("GET", "/held", Reply::stall(Reply::text(big)));
    kept.route("GET", "/n/*", [](const peers::RecordedRequest& r) { return Reply::text(r.path); });
    ASSERT_TRUE(kept.start());

    std::optional<HttpResponse> held;
    HttpConnection::start(readOf(kept.baseUrl() + "held"), [&](const HttpResponse& r) { held = r; });
    ASSERT_TRUE(kept.waitForRequests(1));
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> ran{false};
        std::thread other([&] { loop.post([&] { ran = true; }); });
        bool woke = loop.runUntil([&] { return ran.load(); }, 20.0);
        other.join();
        ASSERT_TRUE(woke) << i;
    }
    EXPECT_FALSE(held);

    // Released while the loop is busy elsewhere: the worker reads on.
    kept.release();
    ASSERT_TRUE(loop.runUntil([&] { return held.has_value(); }, 20.0));
    ASSERT_TRUE(held->ok()) << held->message;
    EXPECT_EQ(held->body.size(), big.size());
    EXPECT_EQ(held->body, big);

    std::optional<HttpResponse> next;
    HttpConnection::start(readOf(kept.baseUrl() + "n/next"), [&](const HttpResponse& r) { next = r; });
    ASSERT_TRUE(loop.runUntil([&] { return next.has_value(); }, 20.0));
    EXPECT_EQ(next->body, "/n/next");
    EXPECT_EQ(kept.connectionCount(), 1u);
    kept.stop();
}

TEST_F(HttpConnectionTest, ARequestStartedBesideAnotherGoesOutWhileItsLoopDoesNotRun) {
    // With one transfer in flight and the loop's thread busy elsewhere, a
    // second request still goes out; its reply waits for the loop.
    server.route("GET", "/held", Reply::stall(Reply::text("first")));
    server.route("GET", "/second", Reply::text("second"));
    std::optional<HttpResponse> first, second;
    HttpConnection::get(url("held"), 30, [&](const HttpResponse& r) { first = r; });
    ASSERT_TRUE(server.waitForRequests(1));
    HttpConnection::get(url("second"), 30, [&](const HttpResponse& r) { second = r; });
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(loop.runUntil([&] { return second.has_value(); }, 20.0));
    EXPECT_EQ(second->body, "second");
    EXPECT_FALSE(first);
    server.release();
    ASSERT_TRUE(loop.runUntil([&] { return first.has_value(); }, 20.0));
    EXPECT_EQ(first->body, "first");
}

TEST_F(HttpConnectionTest, LoopsOnTwoThreadsEachRunTheirOwnRequestsAndCompletions) {
    PlatformServer kept;
    kept.setKeepAlive(true);
    kept.route("GET", "/n/*", [](const peers::RecordedRequest& r) {
        Reply reply = Reply::text(r.path);
        if (r.path.back() == '7') reply.delay = 0.02;  // some replies cross the others
        return reply;
    });
    ASSERT_TRUE(kept.start());

    // Each loop keeps two requests in flight and starts the next from each completion.
    auto drive = [&](os::RunLoop& on, const std::string& tag, std::vector<std::string>& bodies, bool& wrongThread) {
        const int total = 40;
        int started = 0, finished = 0;
        auto self = std::this_thread::get_id();
        std::function<void()> next = [&] {
            int n = started++;
            HttpRequest r;
            r.url = kept.baseUrl() + "n/" + tag + std::to_string(n);
            r.timeout = 30;
            HttpConnection::start(
                r,
                [&, n](const HttpResponse& resp) {
                    if (std::this_thread::get_id() != self) wrongThread = true;
                    bodies[n] = resp.ok() ? resp.body : resp.message;
                    ++finished;
                    if (started < total) next();
                },
                on);
        };
        next();
        next();
        return on.runUntil([&] { return finished == total; }, 60.0);
    };

    std::vector<std::string> mine(40), theirs(40);
    bool mineWrong = false, theirsWrong = false, theirsDone = false;
    std::thread other([&] {
        os::RunLoop own;
        theirsDone = drive(own, "b", theirs, theirsWrong);
    });
    EXPECT_TRUE(drive(loop, "a", mine, mineWrong));
    other.join();
    EXPECT_TRUE(theirsDone);
    EXPECT_FALSE(mineWrong);
    EXPECT_FALSE(theirsWrong);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(mine[i], "/n/a" + std::to_string(i));
        EXPECT_EQ(theirs[i], "/n/b" + std::to_string(i));
    }
    kept.stop();
}

// Replies written byte for byte (for what the platform server cannot send),
// one connection after another, each closed after its reply.
class RawReplies {
public:
    explicit RawReplies(std::vector<std::string> replies) : replies_(std::move(replies)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (const std::string& reply : replies_) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                std::string request;
                char buf[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::read(c, buf, sizeof buf);
                    if (n <= 0) break;
                    request.append(buf, std::size_t(n));
                }
                (void)!::write(c, reply.data(), reply.size());
                ::close(c);
            }
        });
    }
    ~RawReplies() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/raw"; }

private:
    std::vector<std::string> replies_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST_F(HttpConnectionTest, AFoldedFirstHeaderLineAfterEarlierRepliesEndsOnceAndReadsNoFreedMemory) {
    const std::string plain = "HTTP/1.1 200 OK\r\nX-Last: kept till the next reply\r\nContent-Length: 2\r\n\r\nok";
    const std::string folded =
        "HTTP/1.1 200 OK\r\n continued: without a header before it\r\nContent-Length: 2\r\n\r\nok";
    RawReplies raw({plain, plain, folded, plain});
    std::vector<HttpResponse> got;
    for (int i = 0; i < 4; ++i) {
        HttpRequest r;
        r.url = raw.url();
        r.timeout = 10;
        got.push_back(fetch(std::move(r)));
    }
    for (int i : {0, 1, 3}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(got[i].ok()) << got[i].message;
        EXPECT_EQ(got[i].body, "ok");
        EXPECT_EQ(got[i].header("X-Last"), "kept till the next reply");
    }
    // A continuation with nothing to continue is refused as malformed.
    EXPECT_EQ(got[2].error, HttpError::Other);
    EXPECT_NE(got[2].message.find("malformed reply"), std::string::npos) << got[2].message;
    EXPECT_TRUE(got[2].body.empty());
}

// Where the body ends is known only from one readable length: a length that
// cannot be read, or two that differ, make the reply malformed, whatever
// arrives until the connection closes.
TEST_F(HttpConnectionTest, AContentLengthThatCannotBeReadOrTwoThatDifferAreAMalformedReply) {
    struct Case {
        const char* what;
        std::string head;  // header lines after the status line, each with its CR LF
        bool ok;
    } const cases[] = {
        {"a length past 64 bits", "Content-Length: 18446744073709551616\r\n", false},
        {"a length that is no number", "Content-Length: 2x\r\n", false},
        {"a negative length", "Content-Length: -2\r\n", false},
        {"two different lengths, the last one true", "Content-Length: 9\r\nContent-Length: 2\r\n", false},
        {"two different lengths, the first one true", "Content-Length: 2\r\ncontent-length: 1\r\n", false},
        {"the same length twice", "Content-Length: 2\r\ncontent-length: 2\r\n", true},
        {"one length", "Content-Length: 2\r\n", true},
    };
    std::vector<std::string> replies;
    for (const Case& c : cases) replies.push_back("HTTP/1.1 200 OK\r\n" + c.head + "\r\nok");
    RawReplies raw(replies);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest r;
        r.url = raw.url();
        r.timeout = 10;
        const HttpResponse got = fetch(std::move(r));
        if (c.ok) {
            ASSERT_TRUE(got.ok()) << got.message;
            EXPECT_EQ(got.body, "ok");
            continue;
        }
        EXPECT_EQ(got.error, HttpError::Other);
        EXPECT_NE(got.message.find("malformed reply"), std::string::npos) << got.message;
        EXPECT_TRUE(got.body.empty());
        EXPECT_EQ(got.status, 0);
    }
}

// A reply whose Content-Length passes the request's cap fails at its
// headers, before any of its body comes (the body below comes a byte at a
// release, and none is released); one within the cap is received into room
// made once from its length, and that room is the completion's to move.
TEST_F(HttpConnectionTest, ALengthPastTheCapIsRefusedBeforeTheBodyAndOneWithinIsReceivedIntoRoomMadeOnce) {
    server.route("GET", "/drip", Reply::drip(Reply::text(std::string(std::size_t(2) << 20, 'd'))));
    HttpRequest r;
    r.url = url("drip");
    r.timeout = 10;
    r.maxBodyBytes = std::size_t(1) << 20;
    HttpResponse got = fetch(r);
    EXPECT_EQ(got.error, HttpError::TooLarge);
    EXPECT_NE(got.message.find("larger than"), std::string::npos) << got.message;
    EXPECT_TRUE(got.body.empty());

    const std::size_t size = 3'000'007;
    // Not a type the server compresses: the length is the body's own.
    server.route("GET", "/body", Reply::text(std::string(size, 'b'), "application/octet-stream"));
    r.url = url("body");
    r.maxBodyBytes = std::size_t(4) << 20;
    std::size_t capacity = 0;
    std::string body;
    HttpConnection::start(r, [&](HttpResponse& resp) {
        capacity = resp.body.capacity();
        body = std::move(resp.body);
    });
    ASSERT_TRUE(loop.runUntil([&] { return !body.empty(); }, 20.0));
    EXPECT_EQ(body.size(), size);
    EXPECT_EQ(capacity, size);
}

// A server that compresses every reply (gzip or deflate) is read: each
// request says it takes both, and the caller gets the body inflated. The
// body's cap counts the inflated bytes: a small gzip reply that inflates past
// it is refused, whatever its Content-Length.
TEST_F(HttpConnectionTest, CompressedRepliesAreReadInflatedAndTheCapCountsWhatTheyInflateTo) {
    const std::string json = nlohmann::json{{"returnCode", "0"}, {"returnStatus", std::string(5000, 'x')}}.dump();
    Reply bomb = Reply::text(PlatformServer::compress(std::string(std::size_t(16) << 20, '\0'),
                                                      PlatformServer::Compression::Gzip),
                             "application/octet-stream");
    bomb.headers = {{"Content-Encoding", "gzip"}};
    const std::size_t cap = std::size_t(1) << 20;
    ASSERT_LT(bomb.body.size(), cap / 8);  // what comes is far within the cap
    server.route("GET", "/json", Reply::json(nlohmann::json::parse(json)));
    server.route("GET", "/bomb", bomb);

    struct Case {
        const char* name;
        PlatformServer::Compression compression;
        const char* path;
        HttpError error;
    };
    const Case cases[] = {
        {"gzip", PlatformServer::Compression::Gzip, "json", HttpError::None},
        {"deflate", PlatformServer::Compression::Deflate, "json", HttpError::None},
        {"16 MiB in a small gzip reply, capped at 1 MiB", PlatformServer::Compression::None, "bomb",
         HttpError::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setCompression(c.compression);
        HttpRequest r;
        r.url = url(c.path);
        r.maxBodyBytes = cap;
        HttpResponse got = fetch(r);
        auto seen = server.lastRequest();
        ASSERT_TRUE(seen);
        const std::string accepts = seen->header("Accept-Encoding");
        EXPECT_NE(accepts.find("gzip"), std::string::npos) << accepts;
        EXPECT_NE(accepts.find("deflate"), std::string::npos) << accepts;
        EXPECT_EQ(got.error, c.error) << got.message;
        if (c.error == HttpError::None) {
            EXPECT_EQ(got.status, 200);
            EXPECT_EQ(got.body, json);
            EXPECT_NE(got.header("Content-Encoding"), "");
        } else {
            EXPECT_TRUE(got.body.empty());
        }
    }
}

// A reply body of list rows, as the platform sends them, that compresses
// as such text does (neither to nothing nor not at all).
std::string compressibleRowsText(std::size_t bytes) {
    std::string out = "{\"returnCode\":\"0\",\"returnStatus\":[";
    std::uint32_t seed = 12345;
    while (out.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        out += "{\"id\":\"" + std::to_string(seed % 100000) + "\",\"name\":\"row " + std::to_string(seed >> 16) +
               "\",\"state\":\"" + std::to_string(seed % 7) + "\"},";
    }
    out.resize(bytes - 2);
    return out + "]}";
}

// curl takes a deflate stream that stops before its final block for a whole
// body: within a whole Content-Length or a last chunk, such a reply is cut
// off all the same, as a plain body short of its length is, and nobody gets
// it. "deflate" comes zlib-wrapped or bare; gzip may come in members, each
// of which must end.
TEST_F(HttpConnectionTest, ACompressedBodyIsWholeOnlyWhenItsStreamEnded) {
    using Coding = peers::VerbatimReplies::Coding;
    using Framing = peers::VerbatimReplies::Framing;
    using peers::VerbatimReplies;
    const std::string text = compressibleRowsText(23044);
    VerbatimReplies peer;
    ASSERT_TRUE(peer.start());

    struct Case {
        std::string name;
        std::string reply;
        HttpError error;
        std::string body;  // on success
    };
    std::vector<Case> cases;
    const std::pair<Coding, const char*> codings[] = {
        {Coding::Gzip, "gzip"}, {Coding::Zlib, "zlib"}, {Coding::RawDeflate, "raw deflate"}};
    const std::pair<Framing, const char*> framings[] = {{Framing::Length, "with its length"},
                                                        {Framing::Chunked, "in chunks"}};
    for (const auto& [coding, codingName] : codings) {
        for (const auto& [framing, framingName] : framings) {
            const std::string name = std::string(codingName) + " " + framingName;
            cases.push_back({name + ", cut at half", VerbatimReplies::compressedReply(text, coding, framing, 0.5),
                             HttpError::CutOff, ""});
            cases.push_back({name + ", short of its last byte",
                             VerbatimReplies::compressedReply(text, coding, framing, 0.9999), HttpError::CutOff, ""});
            cases.push_back({name + ", whole", VerbatimReplies::compressedReply(text, coding, framing),
                             HttpError::None, text});
        }
    }
    const std::string first = VerbatimReplies::compress("{\"part\":1}", Coding::Gzip);
    const std::string second = VerbatimReplies::compress(text, Coding::Gzip);
    const std::vector<std::string> gzip = {"Content-Encoding: gzip"};
    const std::vector<std::string> deflate = {"Content-Encoding: deflate"};
    cases.push_back({"two gzip members", VerbatimReplies::reply(first + second, gzip), HttpError::None,
                     "{\"part\":1}" + text});
    cases.push_back({"two gzip members in chunks", VerbatimReplies::reply(first + second, gzip, Framing::Chunked),
                     HttpError::None, "{\"part\":1}" + text});
    cases.push_back({"a second gzip member cut", VerbatimReplies::reply(first + second.substr(0, 100), gzip),
                     HttpError::CutOff, ""});
    cases.push_back({"a gzip member's trailer cut", VerbatimReplies::reply(first.substr(0, first.size() - 4), gzip),
                     HttpError::CutOff, ""});
    cases.push_back({"only the first byte of a deflate stream", VerbatimReplies::reply("\x78", deflate),
                     HttpError::CutOff, ""});
    cases.push_back({"a gzip trailer whose check fails",
                     VerbatimReplies::reply(first.substr(0, first.size() - 8) + std::string(8, '\x01'), gzip),
                     HttpError::Other, ""});
    cases.push_back({"bytes after a gzip member that begin none",
                     VerbatimReplies::reply(first + std::string(4, '\0'), gzip), HttpError::Other, ""});
    cases.push_back({"bytes after a deflate stream",
                     VerbatimReplies::reply(VerbatimReplies::compress(text, Coding::Zlib) + "x", deflate),
                     HttpError::Other, ""});
    cases.push_back({"gzip, then deflate over it",
                     VerbatimReplies::reply(VerbatimReplies::compress(second, Coding::RawDeflate),
                                            {"Content-Encoding: gzip, deflate"}),
                     HttpError::None, text});
    cases.push_back({"gzip under deflate cut inside",
                     VerbatimReplies::reply(VerbatimReplies::compress(second.substr(0, second.size() / 2), Coding::Zlib),
                                            {"Content-Encoding: gzip", "Content-Encoding: deflate"}),
                     HttpError::CutOff, ""});
    cases.push_back({"a coding not understood", VerbatimReplies::reply("abc", {"Content-Encoding: compress"}),
                     HttpError::Other, ""});
    cases.push_back({"identity", VerbatimReplies::reply("abc", {"Content-Encoding: identity"}), HttpError::None, "abc"});
    cases.push_back({"gzip, but no body", VerbatimReplies::reply("", gzip), HttpError::None, ""});

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = "c" + std::to_string(i);
        peer.answer("/" + path, c.reply);
        HttpRequest r;
        r.url = peer.baseUrl() + path;
        r.timeout = 10;
        const HttpResponse got = fetch(r);
        EXPECT_EQ(got.error, c.error) << got.message;
        EXPECT_EQ(got.body.size(), c.body.size());
        EXPECT_TRUE(got.body == c.body);
        if (c.error == HttpError::None) {
            EXPECT_EQ(got.status, 200);
        } else {
            EXPECT_EQ(got.status, 0);
            EXPECT_FALSE(got.message.empty());
        }
        if (c.error == HttpError::CutOff) {
            EXPECT_NE(got.message.find("cut off"), std::string::npos) << got.message;
        }
        EXPECT_EQ(peer.requestsTo("/" + path), 1u);
    }
}

// The body's cap counts what a compressed body inflates to, through each
// coding and however it is framed.
TEST_F(HttpConnectionTest, ACompressedBombIsRefusedByWhatItInflatesTo) {
    using peers::VerbatimReplies;
    VerbatimReplies peer;
    ASSERT_TRUE(peer.start());
    const std::string zeros(std::size_t(4) << 20, '\0');
    const std::size_t cap = std::size_t(1) << 20;
    int i = 0;
    for (auto coding : {VerbatimReplies::Coding::Gzip, VerbatimReplies::Coding::Zlib, VerbatimReplies::Coding::RawDeflate}) {
        for (auto framing : {VerbatimReplies::Framing::Length, VerbatimReplies::Framing::Chunked}) {
            SCOPED_TRACE(i);
            const std::string path = "bomb" + std::to_string(i++);
            const std::string reply = VerbatimReplies::compressedReply(zeros, coding, framing);
            ASSERT_LT(reply.size(), cap / 16);  // what comes is far within the cap
            peer.answer("/" + path, reply);
            HttpRequest r;
            r.url = peer.baseUrl() + path;
            r.maxBodyBytes = cap;
            const HttpResponse got = fetch(r);
            EXPECT_EQ(got.error, HttpError::TooLarge) << got.message;
            EXPECT_TRUE(got.body.empty());
            r.maxBodyBytes = zeros.size();
            const HttpResponse whole = fetch(r);
            ASSERT_TRUE(whole.ok()) << whole.message;
            EXPECT_TRUE(whole.body == zeros);
        }
    }
}

}  // namespace
