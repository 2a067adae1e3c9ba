// The courseware list and detail: pages and the keyword, read and download
// counts that reach the server, and downloads into the app's documents.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Common/FileDownLoad.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "office/HostileReplies.h"
#include "os/AppHome.h"
#include "ui/SegmentedControl.h"
#include "testsupport/AfterActing.h"
#include "testsupport/Paths.h"
#include "training/KnowledgeDetailController.h"
#include "training/TrainController.h"
#include "training/TrainCourwareDetailView.h"
#include "training/TrainCouswareView.h"
#include "training/TrainingFixture.h"
#include "os/FileManager.h"
#include "testsupport/TestHome.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/WebView.h"

namespace trainingtest {
namespace {

namespace fs = std::filesystem;

// Tests open the list over routed pages, go into a detail with openRow() and start downloads
// there. What they compare is the labels, the list's rows, the files in the documents folder and
// the count requests that reached the server. list points into the view tree of screen and is
// valid as long as that screen is.
class TrainCoursewareTest : public TrainingTest {
protected:
    std::shared_ptr<TrainController> screen;
    TrainCouswareView* list = nullptr;

    void SetUp() override {
        // The base fixture goes first, since the lines after it already use the server.
        TrainingTest::SetUp();
        // The application object is shared by the tests in this program, and its list of opened
        // addresses would otherwise carry over from one test to the next.
        ui::Application::shared().reset();
        // The star stands for the id, so the description and both counts are answered for whatever
        // item a test makes up. Tests about a bad count replace these routes.
        server.route("GET", "/port/train/courseware/*/Description/",
                     peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "<h2>课件简介</h2><p>内容</p>"}}));
        server.route("GET", "/port/train/courseware/*/Read/", peers::Reply::json({{"returnCode", "0"}}));
        server.route("GET", "/port/train/courseware/*/Download/", peers::Reply::json({{"returnCode", "0"}}));
        // The two files differ in content, so a download saved under the wrong name is noticed.
        server.route("GET", "/files/a.txt", peers::Reply::text("第一份课件", "text/plain"));
        server.route("GET", "/files/b.txt", peers::Reply::text("第二份课件，更长的内容", "text/plain"));
        server.route("GET", "/files/missing.txt", peers::Reply::text("not found", "text/plain", 404));
    }

    // reads is JSON and not a string because the server may list a count as text or as a number.
    // DownloadTimes starts as the number 1. A count the app has raised is stored as text, so "2"
    // in a row means it went up there.
    json courseware(const std::string& id, const std::string& title, const json& reads = "3",
                    const std::string& file = "a.txt") const {
        return {{"Id", id}, {"Title", title}, {"ReadTimes", reads}, {"DownloadTimes", 1},
                {"DownloadUrl", server.baseUrl() + "files/" + file}};
    }
    // The routes must stand before showList(), because the list asks for page 1 as soon as it is
    // shown. Page 2 is empty unless a test gives one.
    void open(const json& first, const json& second = json::array()) {
        server.route("GET", "/port/fireinformation/train/1/demo", page(first));
        server.route("GET", "/port/fireinformation/train/2/demo", page(second));
        showList();
    }
    // The list shown over the pages the server's routes give.
    void showList() {
        screen = std::make_shared<TrainController>();
        show(screen);
        list = screen->coursewareView();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(loaded(*list, 1));
        settle();
    }
    // Reads the rows left by the keyword. list->rows() holds the loaded ones whatever the keyword
    // is.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& r : list->shownRows()) out.push_back(r.value("Title", ""));
        return out;
    }
    // The text alone changes nothing in these tests: the field is tapped and the return key
    // pressed to apply it.
    void search(const std::string& text) {
        list->keyWords()->setText(text);
        t::tap(list->keyWords());
        t::pressReturn();
        t::pump();
    }
    // Opens row i: the detail on top once its description is in.
    TrainCourwareDetailView* openRow(int row) {
        EXPECT_TRUE(t::selectRow(list->tableView(), {0, row}));
        t::advance(0.5);
        // The result is null when another screen is on top or its view has another type. The view
        // belongs to the controller on the navigation stack, so the pointer is not to be used
        // after back().
        auto* detail = dynamic_cast<KnowledgeDetailController*>(t::topViewController());
        if (!detail) return nullptr;
        auto* view = dynamic_cast<TrainCourwareDetailView*>(detail->view().get());
        if (view) waitFor([&] { return !view->webView()->html().empty(); });
        return view;
    }
    void back() {
        nav->popViewController(false);
        t::pump();
    }
    // "下载", then "确定".
    static void download(TrainCourwareDetailView& view) {
        // The tap brings up a question, and the download starts with its "确定". The finished
        // download shows a second alert, which the tests wait for and answer themselves.
        t::tap(view.downloadButton());
        ASSERT_NE(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::visibleAlert()->message(), "确定下载文件？");
        t::tapAlertButton("确定");
    }
    // A course's saved file, by its name.
    static std::string inDocuments(const std::string& name) { return (fs::path(os::AppHome::documents()) / name).string(); }
    // Reads the bytes as they are on disk. A file that is not there gives an empty string, so
    // comparing with the expected text also checks that the file exists.
    static std::string saved(const std::string& name) {
        std::ifstream in(inDocuments(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Returns the targets as they were sent, still percent-encoded, in the order the server
    // recorded them. kind is "Read" or "Download".
    std::vector<std::string> counted(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& r : server.requestsTo("/port/train/courseware/*/" + kind + "/")) out.push_back(r.target);
        return out;
    }
};

// The keyword works on the rows already loaded and sends nothing. It is applied when return is
// pressed, which is why rows that arrive later are not filtered by it.
TEST_F(TrainCoursewareTest, AKeywordShowsTheLoadedItemsWhoseTitleHoldsIt) {
    open(json::array({courseware("K1", "消防安全基础"), courseware("K2", "灭火器使用"), courseware("K3", "建筑消防设施"),
                      courseware("K4", "应急疏散")}));
    EXPECT_EQ(server.lastRequest()->target, "/port/fireinformation/train/1/demo");
    // A space inside the keyword is matched as it stands, and no title holds "安全 基础". Nothing or
    // spaces alone show the full list, and so do "-x" and "全部", though no title contains them.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"消防", {"消防安全基础", "建筑消防设施"}},
        {"灭火", {"灭火器使用"}},
        {"安全 基础", {}},
        {"", {"消防安全基础", "灭火器使用", "建筑消防设施", "应急疏散"}},
        {"   ", {"消防安全基础", "灭火器使用", "建筑消防设施", "应急疏散"}},
        {"-x", {"消防安全基础", "灭火器使用", "建筑消防设施", "应急疏散"}},
        {"全部", {"消防安全基础", "灭火器使用", "建筑消防设施", "应急疏散"}},
    };
    // The searches follow one another on the same list. After the keyword that finds nothing, the
    // next must bring back four rows, so a search starts from the loaded rows and not from the
    // last result.
    for (const auto& [keyword, shown] : cases) {
        search(keyword);
        EXPECT_EQ(titles(), shown) << "keyword '" << keyword << "'";
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), static_cast<int>(shown.size()));
    }
    EXPECT_EQ(server.requestCount(), 1u);  // the filter stays on the device

    // A new page shows whole under a keyword; a pull-down shows page 1 whole and keeps the keyword.
    search("灭火");
    // The title of K5 does not hold "灭火", yet the row is expected to show: one filtered row and
    // the new one make two.
    server.route("GET", "/port/fireinformation/train/2/demo", page(json::array({courseware("K5", "电气火灾预防")})));
    t::pullFooter(list->tableView());
    ASSERT_TRUE(loaded(*list, 2));
    EXPECT_EQ(titles(), (std::vector<std::string>{"灭火器使用", "电气火灾预防"}));
    t::pullHeader(list->tableView());
    // The third request is page 1 again. It replaces the rows, so K5 is gone and the four of page
    // 1 are shown without the filter.
    ASSERT_TRUE(loaded(*list, 3));
    EXPECT_EQ(titles().size(), 4u);
    EXPECT_EQ(list->keyWords()->text(), "灭火");
    search("消防");
    t::advance(0.5);  // the header folds away
    EXPECT_EQ(titles(), (std::vector<std::string>{"消防安全基础", "建筑消防设施"}));
    t::writeShot(*nav->view(), "training-course-list", 2.0, testsupport::shotsDir());

    // Switching to the exams and back keeps the list as it was.
    server.route("GET", "/port/FireTrainExam/*", page(json::array()));
    // Goes to the exams and back, reporting each change by hand.
    for (int segment : {1, 0}) {
        screen->segmentedControl()->setSelectedSegmentIndex(segment);
        screen->valueChanged(screen->segmentedControl());
    }
    settle();
    EXPECT_EQ(screen->coursewareView(), list);
    // The three are page 1, page 2 and page 1 again from above, so the switch did not reload the
    // list.
    EXPECT_EQ(server.requestsTo("/port/fireinformation/*").size(), 3u);
}

TEST_F(TrainCoursewareTest, OpeningAnItemCountsAReadOnceTheServerHasTakenIt) {
    // The id holds a space and a slash, which must be encoded to stay within one path segment. One
    // count is the text "12" and the other the number 7, and both have to be raised.
    open(json::array({courseware("K 1/x", "消防安全基础", "12"), courseware("K2", "灭火器使用", 7)}));
    TrainCourwareDetailView* view = openRow(0);
    ASSERT_NE(view, nullptr);
    // 12 becomes 13 after the server's reply to the read count, so the label is waited for. The
    // list's row follows with the text "13".
    ASSERT_TRUE(waitFor([&] { return t::textOf(view->readLabel()) == "阅读：13"; }));
    EXPECT_EQ(t::textOf(view->downloadLabel()), "下载：1");
    EXPECT_EQ(view->index(), 0);
    EXPECT_EQ(list->rows()[0]["ReadTimes"], "13");
    t::writeShot(*nav->view(), "training-course-detail", 2.0, testsupport::shotsDir());
    ASSERT_TRUE(waitFor([&] { return counted("Read").size() == 1; }));
    // The target is the raw form, with %20 for the space and %2F for the slash. The line below
    // looks the description up by its decoded path.
    EXPECT_EQ(counted("Read")[0], "/port/train/courseware/K%201%2Fx/Read/");
    EXPECT_EQ(server.requestsTo("/port/train/courseware/K 1/x/Description/").size(), 1u);
    back();
    ASSERT_NE(openRow(1), nullptr);
    // The number 7 becomes the text "8": the raised count changes type.
    ASSERT_TRUE(waitFor([&] { return list->rows()[1]["ReadTimes"] == "8"; }));
}

// A status of 200 is not enough. The count rises after a complete JSON envelope with one
// returnCode of "0" that does not say the request was set aside as a repeat; otherwise the label
// and the row stay as listed.
TEST_F(TrainCoursewareTest, ACountRisesOnlyWhenTheServersReplySaysItWasTaken) {
    // With a repeated key many JSON parsers keep the last value, here "0", which would look like
    // success. The last case lacks its closing brace, so a search for the code in the text would
    // find it but the reply is not whole.
    const std::vector<std::pair<const char*, peers::Reply>> cases = {
        {"a refusal", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "课件不存在"}})},
        {"an error page with 200", hostile::html()},
        {"a 500", peers::Reply::text("<html>500</html>", "text/html", 500)},
        {"a bare 0", peers::Reply::text("0")},
        {"nothing at all", peers::Reply::text("", "application/json")},
        {"a repeat set aside", peers::Reply::json({{"returnCode", "0"}, {"returnMsg", "重复提交，已忽略"}})},
        {"two codes that differ", peers::Reply::text(R"({"returnCode":"1","returnCode":"0"})", "application/json")},
        {"a cut envelope", peers::Reply::text(R"({"returnCode":"0")", "application/json")},
    };
    open(json::array({courseware("K1", "消防安全基础", "12")}));
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        // The waits below expect exactly one request of each kind, so those of the earlier passes
        // are removed.
        server.clearRequests();
        server.route("GET", "/port/train/courseware/*/Read/", reply);
        server.route("GET", "/port/train/courseware/*/Download/", reply);
        TrainCourwareDetailView* view = openRow(0);
        ASSERT_NE(view, nullptr);
        download(*view);
        // The file itself still arrives in these cases, so the offer to open it appears. Just the
        // count is refused.
        ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
        t::tapAlertButton("取消");
        ASSERT_TRUE(waitFor([&] { return counted("Read").size() == 1 && counted("Download").size() == 1; }));
        // The requests have reached the server, but the app may not have handled the replies yet.
        // Without this the unchanged values below would prove nothing.
        settle();
        EXPECT_EQ(t::textOf(view->readLabel()), "阅读：12");
        EXPECT_EQ(t::textOf(view->downloadLabel()), "下载：1");
        EXPECT_EQ(list->rows()[0]["ReadTimes"], "12");
        // Still the number 1 and not the text "1", so the row has not been written to at all.
        EXPECT_EQ(list->rows()[0]["DownloadTimes"], 1);
        back();
    }
}

TEST_F(TrainCoursewareTest, ACountStillRunningDoesNotLoseTheNext) {
    open(json::array({courseware("K1", "消防安全基础"), courseware("K2", "灭火器使用")}));
    // The first count is held at the server, so it is certain to be running when the second goes
    // out.
    server.route("GET", "/port/train/courseware/K1/Read/", peers::Reply::stall(peers::Reply::text("0")));
    // Two items opened in one go: the second count goes out while the first has not ended.
    list->didSelectRowAtIndexPath(list->tableView(), {0, 0});
    // Leaves the first detail at once, without waiting for its count. Both items are selected on
    // the list itself, so no animation comes between them.
    nav->popViewController(false);
    list->didSelectRowAtIndexPath(list->tableView(), {0, 1});
    ASSERT_TRUE(waitFor([&] { return counted("Read").size() == 2; }));
    auto reads = counted("Read");
    // The two requests run side by side and may arrive in either order, so the paths are sorted
    // before comparing.
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{"/port/train/courseware/K1/Read/", "/port/train/courseware/K2/Read/"}));
    server.release();
    settle();
    EXPECT_EQ(t::toastText(), "");  // counts report nothing
}

// Follows one download from the question to the opened file, then a second one whose offer is
// declined. The count, the saved file and the opened address are checked separately, because they
// come from separate steps.
TEST_F(TrainCoursewareTest, ADownloadSavesTheFileCountsItAndOffersToOpenIt) {
    open(json::array({courseware("K1", "消防安全基础"), courseware("K2", "灭火器使用", "3", "b.txt")}));
    TrainCourwareDetailView* view = openRow(0);
    ASSERT_NE(view, nullptr);
    t::tap(view->downloadButton());
    t::tapAlertButton("取消");  // nothing
    EXPECT_FALSE(view->isDownloading());
    download(*view);
    // The question has been answered by now, so the next alert to appear is the one that offers
    // the finished file.
    ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
    EXPECT_EQ(t::visibleAlert()->message(), "文件下载成功，是否打开?");
    EXPECT_FALSE(view->isDownloading());
    // The file is named after the title and takes its extension from the address, a.txt, so the
    // server's own file name is not used.
    EXPECT_EQ(saved("消防安全基础.txt"), "第一份课件");
    EXPECT_EQ(view->savedPath(), inDocuments("消防安全基础.txt"));
    settle();  // the server takes the count
    EXPECT_EQ(t::textOf(view->downloadLabel()), "下载：2");
    // The listed number 1 has become the text "2" in the list's row, and the detail's label shows
    // the same count.
    EXPECT_EQ(list->rows()[0]["DownloadTimes"], "2");
    t::tapAlertButton("确定");
    ASSERT_EQ(ui::Application::shared().openedURLs().size(), 1u);
    EXPECT_EQ(ui::Application::shared().openedURLs()[0], "file://" + inDocuments("消防安全基础.txt"));
    ASSERT_TRUE(waitFor([&] { return counted("Download").size() == 1; }));
    settle();
    EXPECT_EQ(counted("Download")[0], "/port/train/courseware/K1/Download/");
    back();
    // The list's cell shows the new count on return, so the row was redrawn as well as its record
    // changed.
    EXPECT_NE(t::findByText("下载：2", list), nullptr);

    // A second course is saved beside the first, under its own name.
    view = openRow(1);
    ASSERT_NE(view, nullptr);
    download(*view);
    ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
    t::tapAlertButton("取消");
    EXPECT_EQ(saved("灭火器使用.txt"), "第二份课件，更长的内容");
    EXPECT_EQ(saved("消防安全基础.txt"), "第一份课件");
    EXPECT_EQ(view->savedPath(), inDocuments("灭火器使用.txt"));
    ASSERT_TRUE(waitFor([&] { return counted("Download").size() == 2; }));
    settle();
    // The second offer was declined, so the one opened address is still that of the first file.
    EXPECT_EQ(ui::Application::shared().openedURLs().size(), 1u);
}

// A count request names its item in the path, so without an id there is nothing to send. The
// download works all the same, but the numbers stay, as no server reply confirms them.
TEST_F(TrainCoursewareTest, ItemsWithoutAnIdAreCountedNowhere) {
    json withoutId = courseware("", "没有编号");
    // The first record lacks the key altogether, the second has it with an empty value. Both have
    // to be treated alike.
    withoutId.erase("Id");
    json emptyId = courseware("", "编号为空");
    open(json::array({withoutId, emptyId, courseware("K3", "灭火器使用")}));
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        TrainCourwareDetailView* view = openRow(row);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(t::textOf(view->readLabel()), "阅读：3");
        download(*view);
        ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
        t::tapAlertButton("取消");
        EXPECT_EQ(saved(fs::path(view->savedPath()).filename().string()), "第一份课件");  // the file itself still comes
        EXPECT_EQ(t::textOf(view->downloadLabel()), "下载：1");
        back();
    }
    // Gives a count sent by mistake the time to arrive before the lists of requests are expected
    // to be empty.
    settle();
    EXPECT_TRUE(counted("Read").empty());
    EXPECT_TRUE(counted("Download").empty());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list->rows()[i]["ReadTimes"], "3");
        EXPECT_EQ(list->rows()[i]["DownloadTimes"], 1);
    }
}

// Naming takes two steps: fileNameOf() joins the title, or else the id, with the address's
// extension, and downloadPath() turns that into a path inside the documents folder.
TEST(CoursewareFileName, TheTitleWithTheAddresssExtensionMadeSafe) {
    testsupport::TestHome home;
    // name is the result of the first step and saved the file name after the second. "上/下册 ../课件"
    // takes .pdf without the "?v=2". Its slashes then become underscores, so the name cannot lead
    // into another folder. "..隐藏" loses its leading dots, while the dots inside a name stay.
    struct Case {
        json record;
        std::string url, name, saved;
    } cases[] = {
        {{{"Id", "K1"}, {"Title", "消防安全基础"}}, "http://h/files/a.txt", "消防安全基础.txt", "消防安全基础.txt"},
        {{{"Id", "K2"}, {"Title", "上/下册 ../课件"}}, "http://h/f/b.pdf?v=2", "上/下册 ../课件.pdf", "上_下册 .._课件.pdf"},
        {{{"Id", "K3"}, {"Title", ""}}, "http://h/f/c.ppt", "K3.ppt", "K3.ppt"},
        {{{"Id", "K4"}, {"Title", "..隐藏"}}, "http://h/f/noext", "..隐藏", "隐藏"},
        {{{"Id", ""}, {"Title", ""}}, "http://h/f/d.txt", "", "d.txt"},  // neither: the address's name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = TrainCourwareDetailView::fileNameOf(c.record, c.url);
        EXPECT_EQ(name, c.name);
        // An empty name means the record has neither title nor id. The last part of the address is
        // used then, which gives d.txt.
        EXPECT_EQ(FileDownLoad::downloadPath(name.empty() ? os::FileManager::lastPathComponent(c.url) : name),
                  os::FileManager::appendPathComponent(os::AppHome::documents(), c.saved));
    }
}

// A download counts once the file itself has arrived. The passes use the same item and address, so
// a file left behind by one failure would be found by the check in that pass.
TEST_F(TrainCoursewareTest, AFailedDownloadCountsNothingAndLeavesNoFile) {
    struct Case {
        const char* name;
        peers::Reply reply;
        const char* toast;
    };
    // When the server refuses with an envelope, its own returnMsg is shown; the other bad replies
    // get a general text. The network message here is written with 链, while the lists write theirs
    // with 连, so the two are not interchangeable.
    const std::vector<Case> cases = {
        {"not found", peers::Reply::text("not found", "text/plain", 404), "下载失败"},
        {"dropped", peers::Reply::drop(), "网络链接错误"},
        // 200 and not the file: a login portal's page, the server's refusal, nothing.
        {"a login portal", peers::Reply::text("<!DOCTYPE html><html><body>请先登录</body></html>", "text/html"), "下载失败"},
        {"a refusal", peers::Reply::json({{"returnCode", "4"}, {"returnMsg", "课件已下架"}}), "课件已下架"},
        {"an empty reply", peers::Reply::text(""), "下载失败"},
    };
    open(json::array({courseware("K1", "消防安全基础", "3", "missing.txt")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/files/missing.txt", c.reply);
        TrainCourwareDetailView* view = openRow(0);
        ASSERT_NE(view, nullptr);
        clearToast();
        download(*view);
        // A failure shows no alert to wait for, so the end of the download is read from the view's
        // own state.
        ASSERT_TRUE(waitFor([&] { return !view->isDownloading(); }));
        settle();
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_EQ(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::textOf(view->downloadLabel()), "下载：1");
        EXPECT_FALSE(fs::exists(inDocuments("消防安全基础.txt")));
        back();
    }
    EXPECT_TRUE(counted("Download").empty());
    EXPECT_EQ(list->rows()[0]["DownloadTimes"], 1);
}

TEST_F(TrainCoursewareTest, ASecondConfirmationWhileOneRunsIsRefusedAndLeavingDropsIt) {
    open(json::array({courseware("K1", "消防安全基础")}));
    // The file is held at the server, so the download is still running when it is confirmed again
    // and when the screen is left.
    server.route("GET", "/files/a.txt", peers::Reply::stall(peers::Reply::text("迟到的课件")));
    TrainCourwareDetailView* view = openRow(0);
    ASSERT_NE(view, nullptr);
    download(*view);
    ASSERT_TRUE(waitFor([&] { return !server.requestsTo("/files/a.txt").empty(); }));
    EXPECT_TRUE(view->isDownloading());
    // The question still comes up while a download runs. The refusal follows the "确定", and the
    // request count below shows that no second transfer began.
    download(*view);
    EXPECT_EQ(t::toastText(), "正在下载文件，请稍后...");
    EXPECT_EQ(server.requestsTo("/files/a.txt").size(), 1u);

    // Gone while it runs: nothing is reported, counted or saved.
    back();
    // The file is let go after the detail has been left, so its arrival meets a screen that is no
    // longer there.
    server.release();
    settle();
    t::advance(1);
    EXPECT_EQ(t::visibleAlert(), nullptr);
    EXPECT_TRUE(counted("Download").empty());
    EXPECT_FALSE(fs::exists(inDocuments("消防安全基础.txt")));
    EXPECT_EQ(list->rows()[0]["DownloadTimes"], 1);
}

// A reload replaces the rows while the download runs. When the file arrives, the count must go to
// the course that was opened.
TEST_F(TrainCoursewareTest, AfterAReloadTheDownloadCountsItsOwnItem) {
    open(json::array({courseware("K1", "消防安全基础"), courseware("K2", "灭火器使用")}));
    server.route("GET", "/files/a.txt", peers::Reply::stall(peers::Reply::text("课件")));
    TrainCourwareDetailView* view = openRow(1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->index(), 1);
    download(*view);
    ASSERT_TRUE(waitFor([&] { return !server.requestsTo("/files/a.txt").empty(); }));

    // Meanwhile the list is reloaded in another order, with another item first.
    server.route("GET", "/port/fireinformation/train/1/demo",
                 page(json::array({courseware("K9", "新课件"), courseware("K2", "灭火器使用"), courseware("K1", "消防安全基础")})));
    // Asks for page 1 again without a pull on the table, which lies under the open detail.
    list->requestIsRefresh(true);
    // The list goes from two rows to three, which shows that the new page is in before the file is
    // released.
    ASSERT_TRUE(waitFor([&] { return list->rows().size() == 3; }));
    server.release();
    ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
    t::tapAlertButton("取消");
    ASSERT_TRUE(waitFor([&] { return counted("Download").size() == 1; }));
    settle();
    EXPECT_EQ(counted("Download")[0], "/port/train/courseware/K2/Download/");
    // K2 stands between K9 and K1 after the reload. Its count alone goes from 1 to "2"; the rows
    // before and after it keep the listed number.
    EXPECT_EQ(list->rows()[1]["DownloadTimes"], "2");
    EXPECT_EQ(list->rows()[0]["DownloadTimes"], 1);
    EXPECT_EQ(list->rows()[2]["DownloadTimes"], 1);
}

// An id shared by two rows does not say which one was opened, so the row's place is needed too.
// Once a reload has moved them, no row is changed rather than the wrong one, and the server is
// still told.
TEST_F(TrainCoursewareTest, TwoRowsWithOneIdEachCountTheirOwnDownload) {
    open(json::array({courseware("K1", "消防安全基础"), courseware("K1", "消防安全基础（续）", "3", "b.txt"),
                      courseware("K2", "灭火器使用")}));
    // The second of the two rows: its own count goes up, not the first's.
    TrainCourwareDetailView* view = openRow(1);
    ASSERT_NE(view, nullptr);
    download(*view);
    ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
    t::tapAlertButton("取消");
    ASSERT_TRUE(waitFor([&] { return counted("Download").size() == 1; }));
    settle();
    // The second row rises to "2" while the first, with the same id, stays at 1.
    EXPECT_EQ(list->rows()[1]["DownloadTimes"], "2");
    EXPECT_EQ(list->rows()[0]["DownloadTimes"], 1);
    back();

    // Under a keyword the place is the row's among those shown.
    search("续");
    // One row is shown now. It is row 0 here but row 1 among the loaded rows.
    ASSERT_EQ(titles(), std::vector<std::string>{"消防安全基础（续）"});
    view = openRow(0);
    ASSERT_NE(view, nullptr);
    download(*view);
    ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
    t::tapAlertButton("取消");
    ASSERT_TRUE(waitFor([&] { return counted("Download").size() == 2; }));
    settle();
    // The raised count is that of loaded row 1, from "2" to "3". Had the place on screen been used
    // for the loaded rows, the first row would have risen instead.
    EXPECT_EQ(list->rows()[1]["DownloadTimes"], "3");
    EXPECT_EQ(list->rows()[0]["DownloadTimes"], 1);
    back();

    // The list reloaded meanwhile, the two rows elsewhere: neither can be told, the server still hears of it.
    view = openRow(0);
    ASSERT_NE(view, nullptr);
    // The keyword still applies, so row 0 is again the course with b.txt, and that is the file to
    // hold back.
    server.route("GET", "/files/b.txt", peers::Reply::stall(peers::Reply::text("课件")));
    download(*view);
    // Two downloads of b.txt came before this one, so the third request is the held one.
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/files/b.txt").size() == 3; }));
    server.route("GET", "/port/fireinformation/train/1/demo",
                 page(json::array({courseware("K2", "灭火器使用"), courseware("K1", "甲"), courseware("K1", "乙")})));
    list->requestIsRefresh(true);
    // There were three rows before the reload as well, so their number alone says nothing. The new
    // first item shows that the reload is in.
    ASSERT_TRUE(waitFor([&] { return list->rows().size() == 3 && list->rows()[0]["Id"] == "K2"; }));
    server.release();
    ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
    t::tapAlertButton("取消");
    ASSERT_TRUE(waitFor([&] { return counted("Download").size() == 3; }));
    settle();
    // The server is told by id, which does not need the row.
    EXPECT_EQ(counted("Download")[2], "/port/train/courseware/K1/Download/");
    // The reloaded rows keep the number 1 they came with, both the two with the shared id and K2.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(list->rows()[i]["DownloadTimes"], 1) << i;
}

// The page number moves on with a good reply, so the pull-up after a lost one asks for page 2
// again and not for page 3. The loaded row stays through both the failure and the empty page.
TEST_F(TrainCoursewareTest, ListFailuresKeepTheRowsAndAskTheSamePageAgain) {
    open(json::array({courseware("K1", "消防安全基础")}));
    server.route("GET", "/port/fireinformation/train/2/demo", peers::Reply::drop());
    t::pullFooter(list->tableView());
    ASSERT_TRUE(loaded(*list, 2));
    settle();
    EXPECT_EQ(t::toastText(), "网络连接错误");
    server.route("GET", "/port/fireinformation/train/2/demo", page(json::array()));
    t::pullFooter(list->tableView());
    ASSERT_TRUE(loaded(*list, 3));
    settle();
    EXPECT_EQ(server.lastRequest()->target, "/port/fireinformation/train/2/demo");
    EXPECT_EQ(t::toastText(), "没有更多数据");
    EXPECT_EQ(titles(), (std::vector<std::string>{"消防安全基础"}));
}

// A read or download count whose answer goes wrong after the server counted
// it: counted once, not sent again, and the list shows the count the server
// lists afterwards.
class CoursewareCountKeptConnectionTest : public TrainCoursewareTest {
protected:
    // googletest runs the constructor before SetUp(), so the setting is in place by the time the
    // base fixture's SetUp() runs.
    CoursewareCountKeptConnectionTest() { serverKeepsConnections = true; }
};

TEST_F(CoursewareCountKeptConnectionTest, ACountWhoseAnswerGoesWrongIsCountedOnceAndTheListShowsTheServers) {
    // The server's true counts. The route handlers change them outside the test's own flow of
    // control, so access goes through the mutex.
    struct Counts {
        std::mutex mu;
        int reads = 3, downloads = 1;
    };
    // Shared so that the handlers hold the counts themselves and do not refer to a local of the
    // test body that may be gone before the routes are.
    auto counts = std::make_shared<Counts>();
    const std::string file = server.baseUrl() + "files/a.txt";
    // The reply is built anew for each request, so a reload of the list shows the counts as they
    // are at that moment. They are sent as text, the form they are compared in below.
    server.route("GET", "/port/fireinformation/train/1/demo", [counts, file](const peers::RecordedRequest&) {
        std::lock_guard lock(counts->mu);
        return page(json::array({{{"Id", "K1"}, {"Title", "消防安全基础"}, {"ReadTimes", std::to_string(counts->reads)},
                                  {"DownloadTimes", std::to_string(counts->downloads)}, {"DownloadUrl", file}}}));
    });
    server.route("GET", "/port/fireinformation/train/2/demo", page(json::array()));
    // The count goes up before the answer is made. An answer spoiled afterwards therefore leaves
    // the server one ahead of what the app was told.
    server.route("GET", "/port/train/courseware/K1/Read/", [counts](const peers::RecordedRequest&) {
        std::lock_guard lock(counts->mu);
        ++counts->reads;
        return peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}});
    });
    server.route("GET", "/port/train/courseware/K1/Download/", [counts](const peers::RecordedRequest&) {
        std::lock_guard lock(counts->mu);
        ++counts->downloads;
        return peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}});
    });
    // showList() and not open(), which would put a fixed page in place of the counting route.
    showList();

    // Running totals over the passes: neither the server's counts nor its recorded requests are
    // reset in between.
    std::size_t reads = 0, downloads = 0;
    for (const auto& mode : testsupport::afterActing())
    for (const bool download : {false, true}) {
        SCOPED_TRACE(std::string(mode.name) + (download ? ", a download" : ", a read"));
        const std::string path = std::string("/port/train/courseware/K1/") + (download ? "Download/" : "Read/");
        // Armed before the item is opened, because opening it sends the read count straight away.
        mode.arm(server, path);
        TrainCourwareDetailView* view = openRow(0);
        ASSERT_NE(view, nullptr);
        if (download) {
            // The loop variable download hides the fixture's function of that name, so the call
            // names its class.
            TrainCoursewareTest::download(*view);
            ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
            t::tapAlertButton("取消");
        }
        // A download pass opens the item as well, so reads rise in both kinds of pass and
        // downloads in one. After the first mode they are 2 and 1, and the server's counts stand
        // at 3 + 2 = 5 and 1 + 1 = 2.
        ++reads;
        if (download) ++downloads;
        ASSERT_TRUE(waitFor([&] { return counted("Read").size() == reads && counted("Download").size() == downloads; }));
        settle();
        // A long wait, so that a repeated request or a late message would show before the totals
        // are compared.
        t::advance(40.0);
        settle();
        // Counted once on the server, nothing sent again, the count as listed now.
        EXPECT_EQ(counted("Read").size(), reads);
        EXPECT_EQ(counted("Download").size(), downloads);
        std::lock_guard lock(counts->mu);
        EXPECT_EQ(counts->reads, 3 + int(reads));
        EXPECT_EQ(counts->downloads, 1 + int(downloads));
        // The list must agree with the server though the answer to the count was spoiled. The row
        // cannot have learned this from that answer, so it comes from the page as listed
        // afterwards.
        EXPECT_EQ(list->rows()[0]["ReadTimes"], std::to_string(counts->reads));
        EXPECT_EQ(list->rows()[0]["DownloadTimes"], std::to_string(counts->downloads));
        EXPECT_EQ(t::toastText(), "");
        back();
    }
}

}  // namespace
}  // namespace trainingtest
