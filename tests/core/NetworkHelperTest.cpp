// The request helpers and the reply envelope against the platform server peer.
#include "testsupport/ServerPathsCheck.h"
#include <optional>

#include "Common/BNetworkHelper.h"
#include "Common/NetworkHelper.h"
#include "Common/NetworkHelperDelegate.h"
#include "os/HttpConnection.h"
#include "peers/PlatformServer.h"
#include "testsupport/TestHome.h"
#include "ui/Image.h"
#include "ui/testing/Driver.h"

namespace {

using peers::PlatformServer;
using peers::Reply;

// Inside a parameter's name or value the characters that would split a query are escaped, so
// "a&b=c?d" becomes a%26b%3Dc%3Fd, while ":", "," and "/" stay. In the address itself "?" and "&"
// keep their meaning: an address that already has "?page=1" gets its next parameter with "&". A
// percent sign in a value is escaped once (百分% ends in %25, not %2525), and a %20 already in the
// address is left as it is.
TEST(BNetworkHelperUrl, ParametersAreEscapedOneByOneAndTheAddressAsAWhole) {
    const std::string base = "http://127.0.0.1:8080/";
    struct Case {
        std::string url;
        BNetworkHelper::Parameters params;
        std::string expected;
    } cases[] = {
        {base + "port/list/1/", {{"search", R"({"a":"x y"})"}},
         base + "port/list/1/?search=%7B%22a%22:%22x%20y%22%7D"},  // braces and quotes escaped, ":" kept
        {base + "port/fireinmation/demo/GetFireData/1/", {{"search", "城东,火警"}, {"at", "2026-12-12 08:30:00"}},
         base + "port/fireinmation/demo/GetFireData/1/?search=%E5%9F%8E%E4%B8%9C,%E7%81%AB%E8%AD%A6"
                "&at=2026-12-12%2008:30:00"},
        {base + "port/", {{"v", "a#b%c+d\x01/e"}}, base + "port/?v=a%23b%25c%2Bd%01/e"},
        {base + "service/", {{"Method", "Login"}, {"telno", "138"}, {"key", "a&b=c?d"}, {"phoneIMEI", ""}},
         base + "service/?Method=Login&telno=138&key=a%26b%3Dc%3Fd&phoneIMEI="},
        {base + "port/q?page=1", {{"n", "2"}}, base + "port/q?page=1&n=2"},
        {base + "port/张三/list/", {}, base + "port/%E5%BC%A0%E4%B8%89/list/"},
        {base + "port/x/", {{"v", "百分%"}}, base + "port/x/?v=%E7%99%BE%E5%88%86%25"},
        {"  \t" + base + "port/a b/\xE3\x80\x80", {}, base + "port/a%20b/"},
        {base + "port/a/\n", {}, base + "port/a/%0A"},
        {base + "port/{'Buildingno':'7'}", {}, base + "port/%7B'Buildingno':'7'%7D"},
        {base + "port/a%20b/", {}, base + "port/a%20b/"},
        {base + "port/", {{"sp ace", "+"}}, base + "port/?sp%20ace=%2B"},
    };
    // The rows with blanks at the ends show which ones are trimmed: spaces, a tab and the
    // ideographic space (E3 80 80) go, but a trailing newline stays and turns into %0A.
    for (const auto& c : cases) EXPECT_EQ(BNetworkHelper::buildUrl(c.url, c.params), c.expected) << c.url;
}

TEST(BNetworkHelperUrl, TheImageAddressKeepsSpacesInsideValues) {
    // nlohmann::json keeps object keys sorted, so Description comes before Type in the address
    // although it is given second here.
    nlohmann::json info = {{"Type", "6"}, {"Description", "a b"}};
    EXPECT_EQ(BNetworkHelper::imageUrl("http://h:1/port/ImageUpload?info=", info),
              "http://h:1/port/ImageUpload?info=%7B%22Description%22:%22a%20b%22,%22Type%22:%226%22%7D");
}

// Runs a local platform server for the length of each test. The constructor uses EXPECT_TRUE
// because gtest's ASSERT macros contain a return statement that a constructor cannot compile. Base
// addresses end in "/", so the tests append paths without a leading slash while the routes are
// registered with one.
class HelperTest : public testsupport::HomeTest {
protected:
    testsupport::MadeUpPaths madeUpPaths;  // the helpers' own tests use paths of their own
    HelperTest() { EXPECT_TRUE(server.start()); }
    ~HelperTest() override { server.stop(); }

    // Records what a completion was given. calls tells "not yet" from "once" and "twice"; data is
    // optional so that an empty reply ("") can be told from no reply at all (nullopt).
    struct Outcome {
        int calls = 0;
        std::optional<std::string> data;
        bool ok = false;
        std::string message;
    };
    // The returned function holds a reference to o, so the Outcome must stay alive for as long as
    // the request could still complete.
    BNetworkHelper::Ended recorder(Outcome& o) {
        return [&o](const std::optional<std::string>& data, bool ok, const std::string& message) {
            ++o.calls;
            o.data = data;
            o.ok = ok;
            o.message = message;
        };
    }
    // Lets every transfer end and its completion run.
    void settle(const std::shared_ptr<os::HttpConnection>& c) {
        // Ending the transfer and running its completion are two steps: the extra pump() gives the
        // loop a turn for the second. A null connection counts as ended, and running out of
        // waiting time is not reported.
        ui::testing::pumpUntil([&] { return !c || c->transferEnded(); });
        ui::testing::pump();
    }

    PlatformServer server;
};

// Three outcomes are told apart. A reply with status 200 succeeds even when its body is empty; an
// error status with a plain or HTML body fails with 获取数据失败; a lost connection fails with 网络连接错误.
// An error status carrying a JSON envelope, as in the 403 row, counts as success here, because the
// returnCode in it is left to the caller. A failure delivers nullopt, never the error page.
TEST_F(HelperTest, CompletionsOfGetAndPost) {
    server.route("GET", "/ok", Reply::json({{"returnCode", "0"}}));
    server.route("GET", "/empty", Reply::text(""));
    server.route("GET", "/error", Reply::text("<html>error</html>", "text/html", 500));
    server.route("GET", "/missing", Reply::text("not here", "text/plain", 404));
    server.route("GET", "/refused", Reply::json({{"returnCode", "2"}, {"returnMsg", "无权限"}}, 403));
    server.route("GET", "/drop", Reply::drop());
    server.route("POST", "/post", [](const peers::RecordedRequest& r) { return Reply::text("got " + r.body); });
    struct Case {
        std::string path;
        bool ok;
        std::optional<std::string> data;
        std::string message;
    } cases[] = {
        {"ok", true, R"({"returnCode":"0"})", "获取数据成功"},
        {"empty", true, "", "获取数据成功"},
        {"error", false, std::nullopt, "获取数据失败"},
        {"missing", false, std::nullopt, "获取数据失败"},
        {"refused", true, R"({"returnCode":"2","returnMsg":"无权限"})", "获取数据成功"},  // the caller reads it
        {"drop", false, std::nullopt, "网络连接错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto helper = BNetworkHelper::create();
        Outcome o;
        helper->getWithUrl(server.baseUrl() + c.path, {}, 20, recorder(o));
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return o.calls > 0; }));
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.data, c.data);
        EXPECT_EQ(o.message, c.message);
    }

    auto helper = BNetworkHelper::create();
    Outcome o;
    helper->postWithUrl(server.baseUrl() + "post", "{\"a\":1}", 40, recorder(o));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return o.calls > 0; }));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.data, "got {\"a\":1}");
    // postWithUrl sets no Content-Type of its own, so nothing may add a default one on the way.
    EXPECT_FALSE(server.lastRequest()->hasHeader("Content-Type"));

    // Nobody listening.
    PlatformServer gone;
    // Starting and stopping a second server yields an address that was valid a moment ago and now
    // has no listener. The URL has to be read before stop().
    ASSERT_TRUE(gone.start());
    std::string url = gone.baseUrl() + "x";
    gone.stop();
    Outcome refused;
    helper->getWithUrl(url, {}, 20, recorder(refused));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return refused.calls > 0; }));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "网络连接错误");
}

TEST_F(HelperTest, ATimeOutIsAConnectionError) {
    server.route("GET", "/slow", Reply::stall());
    auto helper = BNetworkHelper::create();
    Outcome o;
    helper->getWithUrl(server.baseUrl() + "slow", {}, 0.3, recorder(o));
    // The third argument of getWithUrl becomes the request's time-out.
    EXPECT_DOUBLE_EQ(helper->urlConnection()->request().timeout, 0.3);
    // Waits until the server holds the request, so the time-out that follows is one of a missing
    // reply and not of a connection still being made. The clock then goes to 0.25, short of 0.3,
    // where nothing may be reported, and on to 0.35, past it.
    ASSERT_TRUE(server.waitForRequests(1));
    // The time-out runs on the loop's clock.
    ui::testing::advance(0.25);
    EXPECT_EQ(o.calls, 0);
    ui::testing::advance(0.1);
    ASSERT_EQ(o.calls, 1);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, "网络连接错误");
}

// One helper serves one request at a time: starting a second silences the first. The stalled reply
// is released only after the second has completed, which gives the late answer a real chance to
// arrive and be wrongly reported.
TEST_F(HelperTest, OnlyTheLastRequestCompletesAndCancelSilencesIt) {
    server.route("GET", "/slow", Reply::stall(Reply::text("slow")));
    server.route("GET", "/fast", Reply::text("fast"));
    auto helper = BNetworkHelper::create();
    Outcome first, second;
    helper->getWithUrl(server.baseUrl() + "slow", {}, 20, recorder(first));
    // Kept now because urlConnection() returns the newer connection once the second request has
    // started.
    auto firstConnection = helper->urlConnection();
    helper->getWithUrl(server.baseUrl() + "fast", {}, 20, recorder(second));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return second.calls > 0; }));
    server.release();
    settle(firstConnection);
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.data, "fast");

    // Cancelled: nothing, whether the reply would be data or a failure.
    for (const char* path : {"fast", "nowhere-closed"}) {
        Outcome o;
        helper->getWithUrl(server.baseUrl() + path, {}, 20, recorder(o));
        // Taken before cancel() so that settle() still has the transfer to wait for.
        auto c = helper->urlConnection();
        helper->cancel();
        EXPECT_TRUE(helper->canceled());
        settle(c);
        // The condition is never true, so this runs the loop for the full 0.1 and a stray
        // completion would be counted while o is still in scope.
        ui::testing::pumpUntil([] { return false; }, 0.1);
        EXPECT_EQ(o.calls, 0) << path;
    }
    // The helper works again after a cancel.
    Outcome again;
    helper->getWithUrl(server.baseUrl() + "fast", {}, 20, recorder(again));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return again.calls > 0; }));
    EXPECT_TRUE(again.ok);
}

// The picture travels as the raw request body and its description as JSON in the info parameter.
// Both sides are compared as parsed JSON, so key order does not matter, and the space in the
// description checks that the escaping is undone correctly on arrival.
TEST_F(HelperTest, TheImagePostSendsPngWithItsDescriptionInTheAddress) {
    server.route("POST", "/port/ImageUpload", Reply::json({{"returnCode", "0"}}));
    auto image = ui::Image::create({4, 3}, 1.0, ui::Color::redColor());
    auto helper = BNetworkHelper::create();
    std::optional<SendOutcome> sent;
    helper->postSingleImageWithUrl(server.baseUrl() + "port/ImageUpload?info=",
                                   {{"Type", "6"}, {"Description", "东门 消防栓"}}, *image, 40,
                                   [&](const SendOutcome& o) { sent = o; });
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return sent.has_value(); }));
    EXPECT_TRUE(sent->taken());
    auto r = server.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::json::parse(r->param("info")),
              (nlohmann::json{{"Type", "6"}, {"Description", "东门 消防栓"}}));
    EXPECT_EQ(r->header("Content-Type"), "binary/octet-stream");
    EXPECT_EQ(r->header("Content-Length"), std::to_string(r->body.size()));
    // The first eight bytes of a PNG stream are its fixed signature, which shows that the picture
    // was encoded and not sent as bare pixels.
    EXPECT_EQ(r->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// Counts the reports and keeps only the newest. The values in the braces below must stay in the
// order of the fields of NetworkHelper::Report, since they are assigned by position.
class HelperReports : public NetworkHelperDelegate {
public:
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override {
        ++calls;
        last = {data, isSuccess, isFinishLoadingAllData, message};
    }
    int calls = 0;
    NetworkHelper::Report last;
};

nlohmann::json rowsReply(int n) {
    // Starts as an explicit array: a default json value is null, so with n = 0 the loop would
    // leave null where the test needs an empty list.
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < n; ++i) rows.push_back({{"id", std::to_string(i)}});
    return {{"returnCode", "0"}, {"returnStatus", rows}};
}

// A JSON list of n zeros (n + 1 values with the list).
std::string manyNumbers(int n) {
    // The first zero is written before the loop, so n = 3 gives [0,0,0] and any n below 2 gives
    // [0].
    std::string out = "[0";
    for (int i = 1; i < n; ++i) out += ",0";
    return out + "]";
}

// A list with fewer than ten rows counts as the last page: 9 and 0 rows finish the loading, 10 and
// 20 do not. Without a usable list the reply is a success but not finished. The code must be the
// string "0"; the number 0 fails like a missing code. hasData is true whenever an envelope could
// be read, also for a refusal, so the delegate can look into it; unreadable replies and lost
// connections bring no object.
TEST_F(HelperTest, NetworkHelperReportsEachReplyOnce) {
    struct Case {
        std::string what;
        Reply reply;
        bool success, finished;
        std::string message;
        bool hasData;
    } cases[] = {
        {"10 rows", Reply::json(rowsReply(10)), true, false, "成功", true},
        {"9 rows", Reply::json(rowsReply(9)), true, true, "成功", true},
        {"0 rows", Reply::json(rowsReply(0)), true, true, "暂无相关数据", true},
        {"20 rows", Reply::json(rowsReply(20)), true, false, "成功", true},
        {"no returnStatus", Reply::json({{"returnCode", "0"}}), true, false, "成功", true},
        {"returnStatus not a list", Reply::json({{"returnCode", "0"}, {"returnStatus", "x"}}), true, false, "成功", true},
        {"bad JSON", Reply::text("{\"returnCode\":"), false, false, "数据格式错误", false},
        {"JSON but not an object", Reply::text("[1,2]"), false, false, "数据格式错误", false},
        {"failure with message", Reply::json({{"returnCode", "1"}, {"returnMsg", "无权限"}}), false, false, "无权限", true},
        {"failure without message", Reply::json({{"returnCode", "3"}}), false, false, "连接接服务器故障", true},
        {"no code", Reply::json({{"returnStatus", nlohmann::json::array()}}), false, false, "连接接服务器故障", true},
        {"numeric code", Reply::json({{"returnCode", 0}}), false, false, "连接接服务器故障", true},
        {"500 page", Reply::text("<html>500</html>", "text/html", 500), false, false, "获取数据失败", false},
        // A code given twice: read only when both say the same.
        {"two codes, success last", Reply::text(R"({"returnCode":"1","returnCode":"0","returnStatus":[]})"), false, false,
         "数据格式错误", false},
        {"two codes, success first", Reply::text(R"({"returnCode":"0","returnStatus":[],"returnCode":"1"})"), false,
         false, "数据格式错误", false},
        {"rows that are no records", Reply::text(R"({"returnCode":"0","returnStatus":[{"a":1},2,"x"]})"), false, false,
         "数据格式错误", false},
        {"one code twice", Reply::text(R"({"returnCode":"0","returnCode":"0","returnStatus":[]})"), true, true,
         "暂无相关数据", true},
        {"500 envelope", Reply::json({{"returnCode", "5"}, {"returnMsg", "服务器忙"}}, 500), false, false, "服务器忙", true},
        {"dropped", Reply::drop(), false, false, "网络链接错误", false},
        // Past a record's caps: rows, bytes (the transfer stops there), values made.
        {"10,001 rows", Reply::json(rowsReply(10001)), false, false, "数据格式错误", false},
        {"a 3 MB text", Reply::json({{"returnCode", "0"}, {"returnStatus", std::string(3 << 20, 'x')}}), false, false,
         "数据格式错误", false},
        {"a list of 400,001 numbers", Reply::text(manyNumbers(400001)), false, false, "数据格式错误", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is routed anew for each row, so the latest registration has to replace the
        // one before.
        server.route("GET", "/port/list/*", c.reply);
        auto helper = NetworkHelper::create();
        HelperReports reports;
        helper->setDelegate(&reports);
        helper->obtainDataWithUrl(server.baseUrl() + "port/list/1/");
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return reports.calls > 0; }));
        // One more turn of the loop after the first report, so that a second report for the same
        // reply would be counted by the next check.
        ui::testing::pump();
        EXPECT_EQ(reports.calls, 1);
        EXPECT_EQ(reports.last.isSuccess, c.success);
        EXPECT_EQ(reports.last.isFinishLoadingAllData, c.finished);
        EXPECT_EQ(reports.last.message, c.message);
        EXPECT_EQ(reports.last.data.is_object(), c.hasData);
        // The helper lets go of its connection once the reply has been reported.
        EXPECT_FALSE(helper->urlConnection());
    }
}

TEST_F(HelperTest, NetworkHelperCancelReportsNothing) {
    server.route("GET", "/port/list/*", Reply::json(rowsReply(3)));
    auto helper = NetworkHelper::create();
    HelperReports reports;
    helper->setDelegate(&reports);
    helper->obtainDataWithUrl(server.baseUrl() + "port/list/1/");
    auto c = helper->urlConnection();
    // Cancelling also drops the delegate, so a caller that wants to use the helper again has to
    // set it again, as the second half does.
    helper->cancel();
    EXPECT_EQ(helper->delegate(), nullptr);
    ui::testing::pumpUntil([&] { return c->transferEnded(); });
    ui::testing::pumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(reports.calls, 0);
    // Reused with a delegate again: the next request reports.
    helper->setDelegate(&reports);
    // The address ends in a space here and the request still has to get through. Three rows are
    // fewer than ten, hence the finished flag, and the parsed reply stays readable through
    // resultDict().
    helper->obtainDataWithUrl(server.baseUrl() + "port/list/1/ ");
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return reports.calls > 0; }));
    EXPECT_TRUE(reports.last.isFinishLoadingAllData);
    EXPECT_EQ(helper->resultDict()["returnStatus"].size(), 3u);
}

}  // namespace

// The console shows one short line a request (path, status, size), never
// the reply's body nor the query, which may carry a whole report.
TEST_F(HelperTest, NetworkHelperLogsOneShortLineAndNoBody) {
    // The same text is put into the query and, for the change, into the reply, so a single search
    // of the output covers both ways it could get printed.
    const std::string secret = "张伟的作业报告";
    server.route("GET", "/port/list/*", Reply::json(rowsReply(3)));
    server.route("GET", "/port/change/*", Reply::json({{"returnCode", "0"}, {"returnMsg", secret}}));
    server.route("GET", "/port/gone/*", Reply::drop());
    struct Case {
        const char* what;
        std::string path;
        bool change;
        std::string line;
    } cases[] = {
        {"a list", "port/list/1/?search=" + secret, false, "GET /port/list/1/ -> 200, "},
        {"a change", "port/change/1/?info={\"Note\":\"" + secret + "\"}", true, "GET /port/change/1/ -> 200, "},
        {"no answer", "port/gone/1/?q=" + secret, false, "GET /port/gone/1/ -> failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto helper = NetworkHelper::create();
        HelperReports reports;
        helper->setDelegate(&reports);
        bool sent = false;
        ::testing::internal::CaptureStdout();
        // The two calls answer differently, a change through its callback and a list through the
        // delegate, so the wait below accepts either.
        if (c.change)
            helper->changeWithUrl(server.baseUrl() + c.path, [&](const SendOutcome&) { sent = true; });
        else
            helper->obtainDataWithUrl(server.baseUrl() + c.path);
        // The result is stored, not asserted at once: a failing ASSERT returns from the test, and
        // stdout would then stay captured. GetCapturedStdout() has to run first.
        const bool ended = ui::testing::pumpUntil([&] { return sent || reports.calls > 0; });
        ui::testing::pump();
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended);
        // The expected text has the arrow directly after the path, so a printed query would break
        // the match. The size after the status, or the reason after "failed: ", is left open.
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(out.find(secret), std::string::npos) << out;
        EXPECT_EQ(out.find("returnStatus"), std::string::npos) << out;
    }
}
