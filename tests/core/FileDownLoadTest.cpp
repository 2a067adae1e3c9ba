// File download and the loaders no screen uses yet, against the platform server peer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/FileDownLoad.h"
#include "Common/FileDownLoadDelegate.h"
#include "Common/IconDownloader.h"
#include "Common/IconDownloaderDelegate.h"
#include "Common/IconEntity.h"
#include "Common/JsonNetworkHelper.h"
#include "Common/NetworkFileHelper.h"
#include "Common/NetworkHelperDelegate.h"
#include "Common/ReplyEnvelope.h"
#include "Common/UrlReturnData.h"
#include "Common/UrlReturnDataDelegate.h"
#include "Common/User_NETWORK.h"
#include "Common/User_NETWORK_Delegate.h"
#include "Model/StaticModel.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/Json.h"
#include "peers/ImageRoutes.h"
#include "peers/PlatformServer.h"
#include "peers/VerbatimReplies.h"
#include "testsupport/ServerPathsCheck.h"
#include "testsupport/TestHome.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/testing/Driver.h"

namespace {

namespace t = ui::testing;
using peers::ImageRoutes;
using peers::Reply;
using peers::VerbatimReplies;

// Drives the file, icon, address, typed and picture-posting loaders against a server started for
// each test, and checks what their delegates are told and what is left in the documents folder. A
// test registers a reply for a path, starts a loader whose delegate records its reports, and pumps
// the run loop until the expected number has come. One loader and one log often serve several
// requests, so a report's index is its turn, and the tests wait for one request to end before the
// next unless stopping it is the point. The last test has a separate peer for compressed replies
// that are cut.
struct Downloads : FileDownLoadDelegate {
    struct Report {
        std::optional<std::string> data;
        bool ok;
        std::string message;
    };
    std::vector<Report> reports;
    void receiveData(const std::optional<std::string>& data, bool ok, const std::string& message) override {
        reports.push_back({data, ok, message});
    }
};

// Gives each test a running server and the home folder of its base class, so files and routes made
// by one test are not met by another.
class LoaderTest : public testsupport::HomeTest {
protected:
    testsupport::MadeUpPaths madeUpPaths;  // the helpers' own tests use paths of their own
    LoaderTest() {
        EXPECT_TRUE(server.start());
        // Adds the shared picture and download replies; tests register their own routes on top of
        // these.
        ImageRoutes::install(server);
    }
    ~LoaderTest() override {
        server.stop();
        // The service address set by a test lives in static state, which outlasts the fixture, so
        // it is cleared here for the tests that follow.
        StaticModel::reset();
    }
    // The base address ends in a slash, so paths are passed without a leading one, while routes
    // are registered with it: "files/a.pdf" here is "/files/a.pdf" there.
    std::string url(const std::string& path) const { return server.baseUrl() + path; }
    // Any file saved in the documents folder.
    static bool savedAny() {
        // Looks at the whole folder and not at one name, so a file saved under an unexpected name
        // is noticed too. A folder that cannot be listed counts as having nothing saved.
        auto names = os::FileManager::contentsOfDirectory(os::AppHome::documents());
        return names.ok() && !names->empty();
    }

    peers::PlatformServer server;
};

TEST_F(LoaderTest, ADownloadIsHandedOverAsBytesOrAsTheSavedFile) {
    // The loader is given a plain pointer to the log, so the log is declared first and is
    // destroyed after the local loader handle.
    Downloads log;
    auto d = FileDownLoad::create();
    d->setDelegate(&log);
    // With false the report carries the body itself and nothing is written; with true, further
    // down, it carries the path of the saved file.
    d->fileLoadWithUrl(url("files/courseware.pdf"), false);
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 1; }));
    EXPECT_EQ(log.reports[0].data, std::string(ImageRoutes::kDownloadBody));
    EXPECT_TRUE(log.reports[0].ok);
    EXPECT_EQ(log.reports[0].message, "下载成功");
    EXPECT_FALSE(os::FileManager::fileExists(FileDownLoad::downloadPath("courseware.pdf")));

    // Saved: under the name given, else the address's last part; each beside the others.
    server.route("GET", "/files/second file.pdf", Reply::text("second", "application/pdf"));
    d->fileLoadWithUrl(url("files/courseware.pdf"), true, "第一课.pdf");
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 2; }));
    // One address tests three things: the outer spaces are trimmed, the inner space goes out as
    // %20, and the saved name is the plain "second file.pdf", without the escape or the "?v=1".
    d->fileLoadWithUrl(" " + url("files/second file.pdf?v=1") + " ", true);
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 3; }));
    EXPECT_EQ(server.lastRequest()->target, "/files/second%20file.pdf?v=1");
    EXPECT_EQ(log.reports[1].data, os::AppHome::documents() + "/第一课.pdf");
    EXPECT_EQ(log.reports[2].data, os::AppHome::documents() + "/second file.pdf");
    EXPECT_TRUE(log.reports[2].ok);
    EXPECT_EQ(*os::FileManager::readFile(os::AppHome::documents() + "/second file.pdf"), "second");
    EXPECT_EQ(*os::FileManager::readFile(os::AppHome::documents() + "/第一课.pdf"), std::string(ImageRoutes::kDownloadBody));
}

TEST_F(LoaderTest, AnErrorPageOrAFailedConnectionIsAFailureAndLeavesNoFile) {
    Downloads log;
    auto d = FileDownLoad::create();
    d->setDelegate(&log);
    // The message tells the kinds of failure apart: 下载失败 for a reply that came but is not the
    // file, 网络链接错误 for a connection that ended without one.
    d->fileLoadWithUrl(url("files/broken.pdf"), true);
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 1; }));
    EXPECT_FALSE(log.reports[0].ok);
    EXPECT_EQ(log.reports[0].data, std::nullopt);
    EXPECT_EQ(log.reports[0].message, "下载失败");
    EXPECT_FALSE(savedAny());

    server.route("GET", "/files/cut.pdf", Reply::drop());
    d->fileLoadWithUrl(url("files/cut.pdf"), true);
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 2; }));
    EXPECT_FALSE(log.reports[1].ok);
    EXPECT_EQ(log.reports[1].message, "网络链接错误");
    EXPECT_FALSE(savedAny());

    // A refusal in the server's envelope shows the server's message.
    server.route("GET", "/files/locked.pdf", Reply::json({{"returnCode", "4"}, {"returnMsg", "课件已下架"}}, 403));
    // The 403 alone would be a plain 下载失败; the readable envelope in its body is what puts the
    // server's own words in the report.
    d->fileLoadWithUrl(url("files/locked.pdf"), true);
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 3; }));
    EXPECT_FALSE(log.reports[2].ok);
    EXPECT_EQ(log.reports[2].message, "课件已下架");
    EXPECT_FALSE(savedAny());
}

TEST_F(LoaderTest, OnlyTheFileItselfIsADownload) {
    // Takes the reply by value and returns the changed copy, so a row of the table can add a
    // header within one expression.
    auto withHeader = [](Reply r, const char* name, const char* value) {
        r.headers.emplace_back(name, value);
        return r;
    };
    // One reply and its expected outcome. The message also stands for the verdict: when it is
    // empty the test expects success, 下载成功 and a saved file, otherwise a failure with that text
    // and no file.
    struct Case {
        const char* what;
        const char* path;
        Reply reply;
        std::string message;  // "" : the file came
    };
    // The rows come in near pairs that mark the limits. Bytes starting with %PDF fail when typed
    // as HTML, and a page typed as PDF fails by its content, even behind a byte order mark and
    // blanks. Yet text that merely mentions <html> further in is a file, and so is a real page
    // when the address itself asks for .HTML, whatever the letter case or query.
    const std::vector<Case> cases = {
        // A page where the file belongs: a login portal, a proxy's notice, under any type.
        {"a login portal", "files/a.pdf",
         Reply::text("<!DOCTYPE html><html><body><form>登录</form></body></html>", "text/html; charset=utf-8"), "下载失败"},
        {"a page said to be the file", "files/a.pdf", Reply::text("\xEF\xBB\xBF \r\n<HTML><head></head></HTML>", "application/pdf"),
         "下载失败"},
        {"XHTML", "files/a.pdf", Reply::text("<?xml version=\"1.0\"?>\n<html xmlns=\"x\"/>", "application/xhtml+xml"),
         "下载失败"},
        {"a page's type on any bytes", "files/a.pdf", Reply::text("%PDF-1.4", "TEXT/HTML"), "下载失败"},
        // The server's envelope where the file belongs: a refusal, or a success that brings none.
        {"a refusal with 200", "files/a.pdf", Reply::json({{"returnCode", "4"}, {"returnMsg", "课件已下架"}}), "课件已下架"},
        {"a success with no file", "files/a.pdf", Reply::json({{"returnCode", "0"}}), "下载失败"},
        {"an envelope cut short", "files/a.pdf", Reply::text(R"( {"returnCode":"4","retu)", "application/json"), "下载失败"},
        {"two codes that differ", "files/a.pdf", Reply::text(R"({"returnCode":"1","returnCode":"0"})", "application/json"),
         "下载失败"},
        {"nothing", "files/a.pdf", Reply::text("", "application/pdf"), "下载失败"},
        // Statuses that do not bring the whole file.
        {"202", "files/a.pdf", Reply::text("%PDF-1.4 queued", "application/pdf", 202), "下载失败"},
        {"206", "files/a.pdf", withHeader(Reply::text("%PDF-1.4 part", "application/pdf", 206), "Content-Range", "bytes 0-12/99"),
         "下载失败"},
        {"500", "files/a.pdf", Reply::text("%PDF-1.4", "application/pdf", 500), "下载失败"},
        // What is the file.
        {"a PDF", "files/a.pdf", Reply::text("%PDF-1.4 课件", "application/pdf"), ""},
        {"text without a type", "files/a.txt", Reply::text("第一课 <html> 标签", ""), ""},
        {"JSON that is no envelope", "files/a.json", Reply::json({{"chapters", {"一", "二"}}}), ""},
        {"a page asked for", "files/lesson.HTML?v=2", Reply::text("<html><body>课</body></html>", "text/html"), ""},
    };
    Downloads log;
    auto d = FileDownLoad::create();
    d->setDelegate(&log);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.path;
        // Routes are registered without the query, so "files/lesson.HTML?v=2" becomes
        // "/files/lesson.HTML". Many rows share "/files/a.pdf" and rely on the newest registration
        // being the one that answers.
        server.route("GET", "/" + path.substr(0, path.find('?')), c.reply);
        log.reports.clear();
        // All rows save under the same name, so the file of an earlier row must go first;
        // otherwise it would pass for this row's result.
        os::FileManager::removeItem(FileDownLoad::downloadPath("课件"));
        d->fileLoadWithUrl(url(path), true, "课件");
        ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 1; }));
        EXPECT_EQ(log.reports[0].ok, c.message.empty());
        EXPECT_EQ(log.reports[0].message, c.message.empty() ? "下载成功" : c.message);
        EXPECT_EQ(os::FileManager::fileExists(FileDownLoad::downloadPath("课件")), c.message.empty());
        // The body must be on disk unchanged: a file that exists but was altered or shortened
        // would pass the check above.
        if (c.message.empty()) EXPECT_EQ(*os::FileManager::readFile(FileDownLoad::downloadPath("课件")), c.reply.body);
    }
}

TEST_F(LoaderTest, AFailedWriteIsAFailureAndLeavesNoFile) {
    // The download's place is taken by a folder: the write cannot succeed.
    ASSERT_TRUE(os::FileManager::createDirectory(FileDownLoad::downloadPath("courseware.pdf") + "/inside").ok());
    Downloads log;
    auto d = FileDownLoad::create();
    d->setDelegate(&log);
    d->fileLoadWithUrl(url("files/courseware.pdf"), true);
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 1; }));
    EXPECT_FALSE(log.reports[0].ok);
    EXPECT_EQ(log.reports[0].message, "文件保存失败");
    // The folder standing in the way is itself listed in documents, so savedAny() cannot be used
    // here. What is checked is that no temporary file for the download stays behind.
    EXPECT_FALSE(os::FileManager::fileExists(os::FileManager::temporaryPathFor(FileDownLoad::downloadPath("courseware.pdf"))));
}

TEST_F(LoaderTest, CancelReportsNothingAndALaterDownloadReportsAgain) {
    // The reply is held back until server.release(), which keeps the download running for as long
    // as the test needs.
    server.route("GET", "/files/slow.pdf", Reply::stall(Reply::text("late")));
    Downloads log;
    auto d = FileDownLoad::create();
    d->setDelegate(&log);
    d->fileLoadWithUrl(url("files/slow.pdf"), true);
    // The request must have reached the server before the cancel; otherwise the test could pass
    // without a running download ever being stopped.
    ASSERT_TRUE(server.waitForRequests(1));
    // Cancelling also drops the delegate, which is why the log has to be set again before the last
    // download of this test.
    d->cancel();
    EXPECT_EQ(d->delegate(), nullptr);
    server.release();
    // The condition is never true, so this pumps for the full time limit and gives a late report
    // its chance to arrive. Checking at once would prove nothing.
    t::pumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(log.reports.empty());
    EXPECT_FALSE(savedAny());

    // Without a delegate nothing is written either.
    d->fileLoadWithUrl(url("files/courseware.pdf"), true);
    // With no delegate there is no report to wait for, so the loader's own result data shows that
    // the reply has come.
    ASSERT_TRUE(t::pumpUntil([&] { return !d->resultData().empty(); }));
    EXPECT_FALSE(savedAny());

    d->setDelegate(&log);
    d->fileLoadWithUrl(url("files/courseware.pdf"), true);
    // The count is still expected to be one: neither the cancelled download nor the one without a
    // delegate has added a report.
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 1; }));
    EXPECT_TRUE(log.reports[0].ok);
}

TEST_F(LoaderTest, ANewDownloadStopsTheRunningOneWithoutAReport) {
    server.route("GET", "/files/slow.pdf", Reply::stall(Reply::text("late")));
    Downloads log;
    auto d = FileDownLoad::create();
    d->setDelegate(&log);
    d->fileLoadWithUrl(url("files/slow.pdf"), false);
    ASSERT_TRUE(server.waitForRequests(1));
    // Started on the same loader while the first reply is still held back, so the loader has to
    // give up the first download by itself.
    d->fileLoadWithUrl(url("files/courseware.pdf"), false);
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 1; }));
    // Letting the old reply go only now makes it arrive after the new download has finished, the
    // moment when a leftover callback would add a second report or replace the data.
    server.release();
    t::pumpUntil([] { return false; }, 0.2);
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].data, std::string(ImageRoutes::kDownloadBody));
}

// Records both outcomes. The server pointer is optional: left null, as in the byte cap test, the
// flag simply stays false.
struct Returned : UrlReturnDataDelegate {
    std::vector<nlohmann::json> successes;
    std::vector<std::string> failures;
    bool repliedBeforeSuccess = false;
    peers::PlatformServer* server = nullptr;
    void success(const nlohmann::json& value) override {
        // Set anew on every success, so it speaks for the latest one: whether the server had
        // already received a request when the report came.
        repliedBeforeSuccess = server && server->requestCount() > 0;
        successes.push_back(value);
    }
    void fail(const std::string& m) override { failures.push_back(m); }
};

TEST_F(LoaderTest, UrlReturnDataReportsAfterTheReplyOnTheRunLoop) {
    // Needed for obtainData() below, which is given no address and goes to /Login/ under this one.
    StaticModel::setServiceIP(server.baseUrl());
    server.route("GET", "/Login/", Reply::json({{"returnCode", "0"}, {"ServerIP", "http://x/"}}));
    server.route("GET", "/port/hello", Reply::text("hello"));
    server.route("GET", "/port/missing", Reply::text("nope", "text/plain", 404));
    auto delegate = std::make_shared<Returned>();
    delegate->server = &server;
    auto loader = UrlReturnData::initWithURLDelegate(delegate);
    loader->goNetWork(url("port/hello"));
    EXPECT_TRUE(delegate->successes.empty());  // nothing before the reply
    ASSERT_TRUE(t::pumpUntil([&] { return delegate->successes.size() == 1; }));
    EXPECT_TRUE(delegate->repliedBeforeSuccess);
    // A body that is plain text and not JSON is handed over as a string value.
    EXPECT_EQ(delegate->successes[0], "hello");

    loader->obtainData(nullptr);
    // Still one right after the call: the result comes through the run loop and not from inside
    // obtainData(), so a caller can finish its own work first.
    EXPECT_EQ(delegate->successes.size(), 1u);
    ASSERT_TRUE(t::pumpUntil([&] { return delegate->successes.size() == 2; }));
    EXPECT_EQ(os::Json::text(delegate->successes[1], "returnCode"), "0");
    auto login = server.lastRequest();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->path, "/Login/");
    EXPECT_NE(login->param("info").find("PhoneBrand:Apple"), std::string::npos);

    // The 404 brings plain text and no envelope, so it ends in fail() with the loader's fixed text
    // and not with the body "nope".
    loader->goNetWork(url("port/missing"));
    ASSERT_TRUE(t::pumpUntil([&] { return delegate->failures.size() == 1; }));
    EXPECT_EQ(delegate->failures[0], "失败");
    // An envelope sent with an error status is the server's answer.
    server.route("GET", "/port/refused", Reply::json({{"returnCode", "2"}, {"returnMsg", "无权限"}}, 403));
    loader->goNetWork(url("port/refused"));
    // success() here means that the server's answer could be read, not that it agreed: returnCode
    // "2" arrives this way, and the delegate has to look at the code itself.
    ASSERT_TRUE(t::pumpUntil([&] { return delegate->successes.size() == 3; }));
    EXPECT_EQ(os::Json::text(delegate->successes[2], "returnMsg"), "无权限");
    EXPECT_EQ(delegate->failures.size(), 1u);
}

// Keeps the type next to the verdict, to show that the number set on the loader comes back with
// its results.
struct Typed : User_NETWORK_Delegate {
    std::vector<std::pair<std::int32_t, bool>> results;
    void receivedData(const nlohmann::json&, std::int32_t type, bool ok) override { results.push_back({type, ok}); }
};

// Called when a load ends, failed ones included, so the list counts finished loads and not icons
// received.
struct Icons : IconDownloaderDelegate {
    std::vector<std::string> done;
    void iconDidDownload(const std::string& u) override { done.push_back(u); }
};

TEST_F(LoaderTest, TheOtherDormantLoadersReportTheirResults) {
    server.route("GET", "/port/ok", Reply::json({{"returnCode", "0"}}));
    server.route("GET", "/port/no", Reply::json({{"returnCode", "2"}}));
    Typed typed;
    auto n = User_NETWORK::initWithURLDelegate(&typed);
    n->setDataType(7);
    n->beginLoad(url("port/ok"));
    ASSERT_TRUE(t::pumpUntil([&] { return typed.results.size() == 1; }));
    n->beginLoad(url("port/no"));
    ASSERT_TRUE(t::pumpUntil([&] { return typed.results.size() == 2; }));
    // A reply that is no envelope at all is reported as false just like a refusal, so the delegate
    // is not left waiting.
    n->beginLoad(url("img/garbage.jpg"));
    ASSERT_TRUE(t::pumpUntil([&] { return typed.results.size() == 3; }));
    EXPECT_EQ(typed.results, (std::vector<std::pair<std::int32_t, bool>>{{7, true}, {7, false}, {7, false}}));

    Icons icons;
    auto entity = std::make_shared<IconEntity>();
    // The loader and the test share this entity: the loader reads the address from it at each
    // start and puts the decoded picture back into it, so changing iconUrl is enough to load
    // something else.
    entity->iconUrl = url("img/photo.jpg");
    auto loader = IconDownloader::create();
    loader->setIconEntity(entity);
    loader->setDelegate(&icons);
    loader->startDownload();
    ASSERT_TRUE(t::pumpUntil([&] { return icons.done.size() == 1; }));
    ASSERT_NE(entity->icon, nullptr);
    // A 400-pixel photo is decoded for no more pixels than the icon's box holds.
    const int side = static_cast<int>(IconDownloader::kIconPoints * ui::Screen::scale());
    // The limit is on the pixel count and not on each side, so a long narrow picture may be wider
    // than the box. The next check makes sure that the photo really was reduced.
    EXPECT_LE(entity->icon->pixelWidth() * entity->icon->pixelHeight(), side * side);
    EXPECT_LT(entity->icon->pixelWidth(), 400);
    entity->iconUrl = url("img/missing.jpg");
    loader->startDownload();
    ASSERT_TRUE(t::pumpUntil([&] { return icons.done.size() == 2; }));
    EXPECT_NE(entity->icon, nullptr);  // a failed load keeps the icon
    entity->iconUrl = url("img/garbage.jpg");
    loader->startDownload();
    ASSERT_TRUE(t::pumpUntil([&] { return icons.done.size() == 3; }));
    EXPECT_EQ(entity->icon, nullptr);  // bytes that are no picture clear it
    // The address is trimmed and escaped as every request's is.
    server.route("GET", "/img/icon 2.jpg", Reply::text(ImageRoutes::photoJpeg(), "image/jpeg"));
    entity->iconUrl = " " + url("img/icon 2.jpg") + " ";
    loader->startDownload();
    ASSERT_TRUE(t::pumpUntil([&] { return icons.done.size() == 4; }));
    // The load before this one cleared the icon, so a picture here can only come from the escaped
    // address.
    EXPECT_NE(entity->icon, nullptr);
    EXPECT_EQ(server.lastRequest()->target, "/img/icon%202.jpg");

    EXPECT_EQ(&JsonNetworkHelper::sharedInstance(), &JsonNetworkHelper::sharedInstance());
}

// Keeps the verdict and the message; the value and the finished flag play no part in these tests.
struct Envelopes : NetworkHelperDelegate {
    struct Report {
        bool ok;
        std::string message;
    };
    std::vector<Report> reports;
    void receiveData(const nlohmann::json&, bool ok, bool finished, const std::string& message) override {
        reports.push_back({ok, message});
    }
};

TEST_F(LoaderTest, NetworkFileHelperPostsThePictureAndReadsTheEnvelope) {
    server.route("POST", "/port/apply/img", Reply::json({{"returnCode", "0"}}));
    server.route("POST", "/port/apply/refused", Reply::json({{"returnCode", "3"}, {"returnMsg", "单位不存在"}}));
    // This reply has status 200 but is no envelope, so it must be told apart from a refusal:
    // 数据格式错误 in place of a message from the server.
    server.route("POST", "/port/apply/bad", Reply::text("<html/>", "text/html"));
    Envelopes log;
    auto helper = NetworkFileHelper::create();
    helper->setDelegate(&log);
    auto picture = ui::Image::create({40, 30}, 1.0, ui::Color::redColor());
    helper->commitDataWithUrl(url("port/apply/img"), picture);
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 1; }));
    // Read before the next post, since lastRequest() moves on with each one. The body begins with
    // the PNG signature itself, so the picture is sent bare and not wrapped in a form.
    auto body = server.lastRequest()->body;
    EXPECT_TRUE(body.starts_with("\x89PNG"));
    helper->commitDataWithUrl(url("port/apply/refused"), picture);
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 2; }));
    helper->commitDataWithUrl(url("port/apply/bad"), picture);
    ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 3; }));
    // This call passes a file path in place of a picture, and no such file exists in the test's
    // home. It must still report, or the caller would wait for an answer that cannot come.
    helper->commitDataWithUrl(url("port/apply/img"), home.path() + "/none.png");
    t::pump();
    ASSERT_EQ(log.reports.size(), 4u);
    // Four reports but three requests: the unreadable picture was refused before anything was
    // sent.
    EXPECT_EQ(server.requestCount(), 3u);
    // Copied into pairs because Report has no comparison of its own, while pairs can be compared
    // in one go and are checked in order.
    std::vector<std::pair<bool, std::string>> got;
    for (auto& r : log.reports) got.push_back({r.ok, r.message});
    EXPECT_EQ(got, (std::vector<std::pair<bool, std::string>>{
                       {true, "成功"}, {false, "单位不存在"}, {false, "数据格式错误"}, {false, "图片读取失败"}}));
}

// Every loader reads at most its kind's bytes: a download, a picture, a record's envelope.
TEST_F(LoaderTest, RepliesPastTheirKindsByteCapFailAndChangeNothing) {
    // The message alone fills the whole allowance, so the JSON around it takes the record over. It
    // is otherwise a valid success with code "0", which leaves its size as the reason to fail.
    const std::string bigRecord = nlohmann::json({{"returnCode", "0"}, {"returnMsg", std::string(ReplyEnvelope::kRecord.maxBytes, 'x')}}).dump();
    // A single byte over the limit, so the check holds the cap to its exact upper side.
    server.route("GET", "/files/huge.pdf", Reply::text(std::string(ReplyEnvelope::kFileBytes + 1, '%'), "application/pdf"));
    // A real photo followed by padding: a loader that cut the reply at the cap and decoded what it
    // had could still show a picture, and the test would notice.
    server.route("GET", "/img/huge.jpg",
                 Reply::text(ImageRoutes::photoJpeg() + std::string(ReplyEnvelope::kPictureBytes, '\0'), "image/jpeg"));
    server.route("GET", "/port/huge", Reply::text(bigRecord, "application/json"));
    server.route("POST", "/port/apply/huge", Reply::text(bigRecord, "application/json"));

    Downloads downloads;
    auto d = FileDownLoad::create();
    d->setDelegate(&downloads);
    d->fileLoadWithUrl(url("files/huge.pdf"), true);
    ASSERT_TRUE(t::pumpUntil([&] { return downloads.reports.size() == 1; }));
    EXPECT_FALSE(downloads.reports[0].ok);
    EXPECT_EQ(downloads.reports[0].message, "下载失败");
    EXPECT_FALSE(savedAny());

    Icons icons;
    auto entity = std::make_shared<IconEntity>();
    // The entity starts with an icon so that a wrongful change can be seen.
    entity->icon = ui::Image::create({4, 4});
    const auto before = entity->icon;
    entity->iconUrl = url("img/huge.jpg");
    auto icon = IconDownloader::create();
    icon->setIconEntity(entity);
    icon->setDelegate(&icons);
    icon->startDownload();
    ASSERT_TRUE(t::pumpUntil([&] { return icons.done.size() == 1; }));
    // Compares the pointers, so it must be the very same picture. Too large a reply counts as a
    // failed load, which keeps the icon, unlike bytes that are no picture, which clear it.
    EXPECT_EQ(entity->icon, before);

    Typed typed;
    auto n = User_NETWORK::initWithURLDelegate(&typed);
    n->beginLoad(url("port/huge"));
    ASSERT_TRUE(t::pumpUntil([&] { return typed.results.size() == 1; }));
    EXPECT_FALSE(typed.results[0].second);

    auto returned = std::make_shared<Returned>();
    auto loader = UrlReturnData::initWithURLDelegate(returned);
    loader->goNetWork(url("port/huge"));
    // Waits for either outcome, so a wrongful success ends the wait at once and shows up in the
    // comparison below instead of as a timeout.
    ASSERT_TRUE(t::pumpUntil([&] { return returned->failures.size() + returned->successes.size() == 1; }));
    EXPECT_EQ(returned->failures, std::vector<std::string>{"失败"});

    Envelopes envelopes;
    auto helper = NetworkFileHelper::create();
    helper->setDelegate(&envelopes);
    helper->commitDataWithUrl(url("port/apply/huge"), ui::Image::create({40, 30}, 1.0, ui::Color::redColor()));
    ASSERT_TRUE(t::pumpUntil([&] { return envelopes.reports.size() == 1; }));
    EXPECT_FALSE(envelopes.reports[0].ok);
    // A reply over the cap gets the same message as one that cannot be read, so a delegate cannot
    // tell the two apart by the text.
    EXPECT_EQ(envelopes.reports[0].message, "数据格式错误");
}

// A document of 600,070 bytes that compresses as a document does.
std::string coursewareDocument() {
    std::string out = "%PDF-1.4\n";
    // A fixed start keeps the bytes the same on every run, so a cut at a given share falls in the
    // same place for the same compressor.
    std::uint32_t seed = 7;
    while (out.size() < 600070) {
        seed = seed * 1664525u + 1013904223u;
        // The numbers vary so that the text does not shrink to almost nothing. From 7 the first
        // step gives 1025555898, whose remainder by 600 is 498; shifted by 10 it is 1001519,
        // leaving 719 by 800; shifted by 20 it is 978. The first line is thus "BT /F1 12 Tf 498
        // 719 Td (fire door 978) Tj ET".
        out += "BT /F1 12 Tf " + std::to_string(seed % 600) + " " + std::to_string((seed >> 10) % 800) +
               " Td (fire door " + std::to_string(seed >> 20) + ") Tj ET\n";
    }
    // Whole lines are added until the size is reached or passed, so the last one is cut to land on
    // the exact length.
    out.resize(600070);
    return out;
}

// A courseware download whose compressed reply is cut short inside whole
// framing is a failure that leaves no file, never 下载成功.
TEST_F(LoaderTest, ACutCompressedDownloadFailsAndSavesNothingAndAWholeOneIsSavedWhole) {
    const std::string document = coursewareDocument();
    VerbatimReplies peer;
    ASSERT_TRUE(peer.start());
    struct Case {
        const char* name;
        VerbatimReplies::Coding coding;
        VerbatimReplies::Framing framing;
    };
    // The three codings end their data differently, and the two framings end the reply
    // differently; none of these pairs may let a shortened body through as complete.
    const Case cases[] = {
        {"gzip with its length", VerbatimReplies::Coding::Gzip, VerbatimReplies::Framing::Length},
        {"zlib in chunks", VerbatimReplies::Coding::Zlib, VerbatimReplies::Framing::Chunked},
        {"raw deflate with its length", VerbatimReplies::Coding::RawDeflate, VerbatimReplies::Framing::Length},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case, since the whole download at the end of one case leaves its
        // file in the folder that the next case checks.
        const std::string name = "course" + std::to_string(n++) + ".pdf";
        peer.answer("/files/" + name,
                    VerbatimReplies::compressedReply(document, c.coding, c.framing, 0.6, "application/pdf"));
        Downloads log;
        auto d = FileDownLoad::create();
        d->setDelegate(&log);
        d->fileLoadWithUrl(peer.baseUrl() + "files/" + name, true);
        ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 1; }));
        EXPECT_FALSE(log.reports[0].ok);
        // The cut is reported as a failed connection and not as 下载失败: the reply was the right
        // file, but it did not all arrive.
        EXPECT_EQ(log.reports[0].message, "网络链接错误");
        EXPECT_FALSE(log.reports[0].data);
        EXPECT_FALSE(os::FileManager::fileExists(FileDownLoad::downloadPath(name)));

        // Whole, the same download is saved byte for byte.
        peer.answer("/files/" + name,
                    VerbatimReplies::compressedReply(document, c.coding, c.framing, 1.0, "application/pdf"));
        // The same path now answers with the whole body, and the same loader must recover from the
        // failure before it.
        d->fileLoadWithUrl(peer.baseUrl() + "files/" + name, true);
        ASSERT_TRUE(t::pumpUntil([&] { return log.reports.size() == 2; }));
        EXPECT_TRUE(log.reports[1].ok);
        EXPECT_EQ(log.reports[1].message, "下载成功");
        auto saved = os::FileManager::readFile(FileDownLoad::downloadPath(name));
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved->size(), document.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two documents of 600,070
        // bytes; the size check above gives the useful detail.
        EXPECT_TRUE(*saved == document);
        EXPECT_EQ(peer.requestsTo("/files/" + name), 2u);
    }
}

}  // namespace
