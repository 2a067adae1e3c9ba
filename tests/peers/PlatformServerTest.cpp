/*
 * Exercises the loopback HTTP server that stands in for the platform: how it picks a route, what
 * it records of a request, and how it delays, holds, drops or cuts off replies. Most tests add
 * routes to a running server, send real requests and then compare both the replies and the
 * server's record. Those on held replies run clients in threads of their own and wait until the
 * server has seen the requests before they release or stop it. The last ones load route files,
 * made up on the spot or shipped with the demo.
 */
#include "peers/PlatformServer.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
using peers::PlatformServer;
using peers::RecordedRequest;
using peers::Reply;

// Starts a server for each test and stops it afterwards. Some tests stop it themselves, so stop()
// must also do no harm on a server that is no longer running.
class PlatformServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override { server.stop(); }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server.port());
        c.set_url_encode(false);  // send targets exactly as written
        // Bounds the wait, in seconds, so that a reply that never comes fails the test instead of
        // hanging it.
        c.set_read_timeout(20, 0);
        return c;
    }

    // What a client thread got.
    struct Outcome {
        // Stays false when the connection ended without a complete reply, which no HTTP status
        // could express.
        bool answered = false;
        int status = 0;
        std::string body;
    };
    // Makes a client for each call, so threads calling this at the same time share no connection.
    Outcome fetch(const std::string& target) const {
        auto res = client().Get(target.c_str());
        return res ? Outcome{true, res->status, res->body} : Outcome{};
    }

    PlatformServer server;
};

// A star also runs across slashes, the pattern must cover the whole path, and a dot is an ordinary
// character. In "/a*b*c" against "/axxbyyc" the stars take "xx" and "yy"; "/axxbyy" fails for want
// of the final "c".
TEST(PlatformServerGlob, MatchesWithStarsOnly) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    } cases[] = {
        {"/service/", "/service/", true},
        {"/service/", "/service", false},
        {"/port/*/GetFireData/*/", "/port/张三/GetFireData/2/", true},
        {"/port/*/GetFireData/*/", "/port/a/b/GetFireData/2/", true},
        {"/port/*/GetFireData/*/", "/port/a/GetFireData/2", false},
        {"*", "/anything/at/all", true},
        {"/a*b*c", "/axxbyyc", true},
        {"/a*b*c", "/axxbyy", false},
        {"/file.json", "/fileXjson", false},
        {"", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(PlatformServer::matches(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}

// The newest matching route answers, so general routes are added first and special ones after
// them. "?Method=Login" gets "login" because that route came later; for "?Method=Other" its
// parameter doesn't match and the older route steps in.
TEST_F(PlatformServerTest, RoutesMatchByMethodPathAndParamsAndTheLastAddedWins) {
    server.route("GET", "/service/", Reply::text("any service"));
    server.route("GET", "/service/", Reply::text("login"), {{"Method", "Login"}});
    server.route("POST", "/service/", Reply::text("posted", "text/plain", 201));
    server.route("*", "/port/*/list/*", Reply::text("list"));
    // "/port/u1/list/" is 14 characters long, so substr(14) leaves what the last star matched: "3"
    // for "/port/u1/list/3".
    server.route("GET", "/port/u1/list/*", [](const RecordedRequest& r) { return Reply::text("u1 page " + r.path.substr(14)); });

    struct Case {
        std::string method, target;
        int status;
        std::string body;
    } cases[] = {
        {"GET", "/service/?Method=Login&telno=1", 200, "login"},
        {"GET", "/service/?Method=Other", 200, "any service"},
        {"GET", "/service/", 200, "any service"},
        {"POST", "/service/?Method=Login", 201, "posted"},
        {"GET", "/port/u2/list/3", 200, "list"},
        {"DELETE", "/port/u2/list/3", 200, "list"},
        {"GET", "/port/u1/list/3", 200, "u1 page 3"},
        {"GET", "/nowhere", 404, "no route for GET /nowhere"},
        {"PUT", "/service/", 404, "no route for PUT /service/"},
    };
    auto c = client();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.method + " " + k.target);
        httplib::Result res = k.method == "GET"      ? c.Get(k.target.c_str())
                              : k.method == "POST"   ? c.Post(k.target.c_str(), "", "text/plain")
                              : k.method == "PUT"    ? c.Put(k.target.c_str(), "", "text/plain")
                                                     : c.Delete(k.target.c_str());
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, k.status);
        EXPECT_EQ(res->body, k.body);
    }
    EXPECT_EQ(server.requestCount(), std::size(cases)) << "unrouted requests are recorded too";

    // Takes effect on the running server: a path that was served a moment ago now gives 404.
    server.clearRoutes();
    auto res = c.Get("/service/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

// Sends three requests and compares the record with them: target and query stay as sent, while
// path and parameters are decoded.
TEST_F(PlatformServerTest, RecordsEachRequestAsItArrived) {
    server.route("*", "*", Reply::json({{"returnCode", "0"}}));
    auto c = client();
    httplib::Headers headers = {{"X-Token", "abc"}};
    ASSERT_TRUE(c.Get("/port/%E5%BC%A0%20%E4%B8%89/list/1/?search=%7B%22a%22:%22x%20y%22%7D&n=1&n=2&plus=a+b", headers));
    // The explicit length is needed because the third byte is zero; without it the string would
    // end after two bytes.
    std::string jpeg("\xff\xd8\x00\x01 binary \r\n\x00", 14);
    ASSERT_TRUE(c.Post("/port/ImageUpload?info=%7B%22Type%22:%226%22%7D", jpeg, "binary/octet-stream"));
    ASSERT_TRUE(c.Post("/form", "a=1&b=%E4%BD%A0", "application/x-www-form-urlencoded"));

    auto all = server.requests();
    ASSERT_EQ(all.size(), 3u);
    const RecordedRequest& get = all[0];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.target, "/port/%E5%BC%A0%20%E4%B8%89/list/1/?search=%7B%22a%22:%22x%20y%22%7D&n=1&n=2&plus=a+b");
    EXPECT_EQ(get.path, "/port/张 三/list/1/");
    EXPECT_EQ(get.query, "search=%7B%22a%22:%22x%20y%22%7D&n=1&n=2&plus=a+b");
    EXPECT_EQ(get.param("search"), "{\"a\":\"x y\"}");
    // A repeated parameter keeps all its values.
    EXPECT_EQ(get.params.count("n"), 2u);
    // In a query value "+" reads as a space.
    EXPECT_EQ(get.param("plus"), "a b");
    // Sent as "X-Token": header names are looked up without regard to case.
    EXPECT_EQ(get.header("x-token"), "abc");
    // The record holds no such header, as the client didn't send one.
    EXPECT_FALSE(get.hasHeader("REMOTE_ADDR"));
    EXPECT_TRUE(get.body.empty());

    const RecordedRequest& post = all[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/port/ImageUpload");
    EXPECT_EQ(post.param("info"), "{\"Type\":\"6\"}");
    EXPECT_EQ(post.body, jpeg);
    EXPECT_EQ(post.header("Content-Type"), "binary/octet-stream");

    // Fields of a form body join the parameters, while the body itself is kept as sent.
    EXPECT_EQ(all[2].param("b"), "你");
    EXPECT_EQ(all[2].body, "a=1&b=%E4%BD%A0");

    // Matches by the same star patterns as the routes: the list and the image upload, but not
    // "/form".
    EXPECT_EQ(server.requestsTo("/port/*").size(), 2u);
    EXPECT_EQ(server.lastRequest()->path, "/form");
    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0u);
    // With nothing recorded the result is empty, so it has to be tested before it is dereferenced.
    EXPECT_FALSE(server.lastRequest());
}

// Keeps one request delayed and another stalled while a third is answered, then ends the two in
// different ways: release() for the stall, stop() for the delay.
TEST_F(PlatformServerTest, DelayedAndStalledRequestsHoldUpNothingElse) {
    Reply slow = Reply::text("late");
    slow.delay = 600;  // never waited out: stop() ends it
    server.route("GET", "/slow", slow);
    server.route("GET", "/held", Reply::stall(Reply::text("released", "text/plain", 202)));
    server.route("GET", "/fast", Reply::text("fast"));

    Outcome slowResult, heldResult;
    std::thread slowClient([&] { slowResult = fetch("/slow"); });
    std::thread heldClient([&] { heldResult = fetch("/held"); });
    // Both must have arrived first; otherwise "/fast" might be served before them and prove
    // nothing.
    ASSERT_TRUE(server.waitForRequests(2));

    auto fast = client().Get("/fast");
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->body, "fast");

    server.release();
    // The client thread writes heldResult without a lock, so it may be read only after the join.
    heldClient.join();
    ASSERT_TRUE(heldResult.answered);
    EXPECT_EQ(heldResult.status, 202);
    EXPECT_EQ(heldResult.body, "released");

    // Stopping ends the pending delay without a reply.
    server.stop();
    // Joined only after stop(), since the client is still waiting for its delayed reply until
    // then.
    slowClient.join();
    EXPECT_FALSE(slowResult.answered);
}

TEST_F(PlatformServerTest, AReleaseJustAfterArrivalAnswersAStallThatIsNotWaitingYet) {
    // The handler holds the request between its arrival and its stall until
    // the test has released: the release must still count for it.
    std::promise<void> released;
    // Shared, so that the handler can hold a copy; a plain future can only be moved.
    std::shared_future<void> gate = released.get_future().share();
    server.route("GET", "/late", [gate](const RecordedRequest&) {
        gate.wait();
        return Reply::stall(Reply::text("released"));
    });
    Outcome held;
    std::thread t([&] { held = fetch("/late"); });
    // EXPECT, so that the test goes on to open the gate and join: destroying a thread that is
    // still joinable would end the process.
    EXPECT_TRUE(server.waitForRequests(1));
    // The release comes before the gate opens, so the handler can't have returned its stall yet.
    server.release();
    released.set_value();
    t.join();
    EXPECT_TRUE(held.answered);
    EXPECT_EQ(held.body, "released");
}

// A stall that nobody releases ends with stop(), and its client gets no reply. The same server
// object can then be started again.
TEST_F(PlatformServerTest, StoppingDropsStalledRequests) {
    server.route("GET", "/held", Reply::stall());
    Outcome held;
    std::thread t([&] { held = fetch("/held"); });
    ASSERT_TRUE(server.waitForRequests(1));
    server.stop();
    t.join();
    EXPECT_FALSE(held.answered);
    EXPECT_FALSE(server.isRunning());
    // And it can listen again.
    ASSERT_TRUE(server.start());
    server.route("GET", "/again", Reply::text("again"));
    // client() asks for the port anew, so this works whichever port the second start got.
    auto res = client().Get("/again");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "again");
}

TEST_F(PlatformServerTest, DropsOrCutsOffConnections) {
    server.route("GET", "/drop", Reply::drop());
    // Half of the 1000 bytes are sent before the connection ends, hence the 500 below.
    server.route("GET", "/cut", Reply::cutOff(std::string(1000, 'c')));
    auto dropped = client().Get("/drop");
    EXPECT_FALSE(dropped);
    std::string partial;
    // Collects the bytes as they come in, because the failed result gives no body to look at.
    // Returning true asks for more.
    auto cut = client().Get("/cut", [&](const char* data, size_t n) {
        partial.append(data, n);
        return true;
    });
    EXPECT_FALSE(cut);
    EXPECT_EQ(partial.size(), 500u);
    // The server goes on serving.
    server.route("GET", "/ok", Reply::text("ok"));
    auto ok = client().Get("/ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->body, "ok");
    // The dropped and the cut-off request count as well as the good one.
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(PlatformServerTest, WaitingForRequestsFromOtherThreads) {
    // With no request on the way the wait runs out after 0.05 and reports false.
    EXPECT_FALSE(server.waitForRequests(1, 0.05));
    server.route("GET", "*", Reply::text("x"));
    std::vector<std::thread> clients;
    // `i` is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < 8; ++i) clients.emplace_back([this, i] { client().Get(("/c" + std::to_string(i)).c_str()); });
    // Returns once the eighth request has arrived; 20 is only the upper limit.
    EXPECT_TRUE(server.waitForRequests(8, 20));
    for (auto& t : clients) t.join();
    EXPECT_EQ(server.requestCount(), 8u);
}

// A refused start leaves the second server stopped, and a running server refuses to be started
// again.
TEST_F(PlatformServerTest, APortInUseIsRefused) {
    PlatformServer other;
    EXPECT_FALSE(other.start(server.port()));
    EXPECT_FALSE(other.isRunning());
    EXPECT_FALSE(server.start()) << "already running";
}

// A new folder under /tmp that is deleted with all it contains when the object goes out of scope.
// write() takes paths relative to it.
class TempDir {
public:
    TempDir() {
        // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and
        // not a literal.
        char tmpl[] = "/tmp/zq-peers-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    void write(const std::string& rel, const std::string& text) const {
        fs::create_directories((path_ / rel).parent_path());
        // Binary mode keeps the picture bytes unchanged. The stream is a temporary that closes at
        // the end of the statement, so the file is complete when write() returns.
        std::ofstream(path_ / rel, std::ios::binary) << text;
    }

private:
    fs::path path_;
};

// Mixes good and bad entries, even within one file, to show that each bad one is reported and
// skipped while its neighbours load.
TEST_F(PlatformServerTest, LoadsTheDemoDataSetAndReportsBadEntries) {
    TempDir data;
    data.write("routes/login.json",
               R"({"path": "/service/", "params": {"Method": "Login"}, "body": {"returnCode": "0"}})");
    data.write("routes/more/lists.json", R"([
        {"method": "POST", "path": "/port/*/list/*", "status": 201, "headers": {"X-Demo": "1"}, "body": [1, 2]},
        {"path": "/notice.html", "text": "<p>通知</p>", "contentType": "text/html"},
        {"path": "/pic/1", "file": "images/one.png"},
        {"path": "/bad/file", "file": "../outside.png"},
        {"method": 7, "path": "/bad/method"},
        {"path": "/bad/status", "status": "200"},
        {"body": {}}
    ])");
    data.write("routes/broken.json", "{not json");
    data.write("routes/readme.txt", "not a route file");
    data.write("images/one.png", std::string("\x89PNG\r\n\x1a\n\x00", 9));
    data.write("outside.png", "x");

    std::vector<std::string> errors;
    // Four routes load: login, list, notice and picture. The five errors are the file that is not
    // JSON, the "../" path, the numeric method, the textual status and the entry without a path.
    // readme.txt counts as neither.
    EXPECT_EQ(server.loadData(data.path().string(), &errors), 4u);
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_NE(errors[0].find("broken.json: not JSON"), std::string::npos) << errors[0];

    auto c = client();
    auto login = c.Get("/service/?Method=Login");
    ASSERT_TRUE(login);
    EXPECT_EQ(nlohmann::json::parse(login->body)["returnCode"], "0");
    // The route asks for Method=Login, and no other route takes this path.
    EXPECT_EQ(c.Get("/service/?Method=Other")->status, 404);

    auto list = c.Post("/port/u/list/1", "", "text/plain");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 201);
    // The JSON body goes out in compact form, without the space it has in the file.
    EXPECT_EQ(list->body, "[1,2]");
    EXPECT_EQ(list->get_header_value("X-Demo"), "1");

    auto notice = c.Get("/notice.html");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->body, "<p>通知</p>");
    EXPECT_EQ(notice->get_header_value("Content-Type"), "text/html");

    auto pic = c.Get("/pic/1");
    ASSERT_TRUE(pic);
    // The length of 9 includes the zero byte at the end, which shows that the file is sent whole.
    // The route names no content type; image/png is expected all the same.
    EXPECT_EQ(pic->body, std::string("\x89PNG\r\n\x1a\n\x00", 9));
    EXPECT_EQ(pic->get_header_value("Content-Type"), "image/png");

    std::vector<std::string> missing;
    // A missing folder is reported as one error and loads nothing.
    EXPECT_EQ(server.loadData((data.path() / "nothing").string(), &missing), 0u);
    EXPECT_EQ(missing.size(), 1u);
}

TEST_F(PlatformServerTest, TheShippedDemoDataLoadsCleanly) {
    std::vector<std::string> errors;
    EXPECT_GE(server.loadData(peers::demoDataDir(), &errors), 1u);
    // The message is evaluated only when the check fails, so front() isn't called on an empty
    // list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    auto login = client().Get("/service/?Method=Login&telno=13800000000&user=demo&key=demo&phoneIMEI=");
    ASSERT_TRUE(login);
    auto reply = nlohmann::json::parse(login->body, nullptr, false);
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["returnCode"], "0");
}

}  // namespace
