// The knowledge detail screen: the view it hosts by number, the item's text
// fetched by its "Id", and the failures of that request.
#include "controls/CCLabel.h"
#include "testsupport/Paths.h"
#include "training/KnowledgeDetailController.h"
#include "training/RuleAndSceneDetailView.h"
#include "training/TrainingFixture.h"
#include "ui/WebView.h"

namespace trainingtest {
namespace {

// Opens the detail screen on this record or a changed copy and checks the header lines, the web
// view's text and place, and the request for that text. Tests set up the server's reply before
// they call open(), because showing the screen sends the request. open() hands back the hosted
// view, and the tests wait for the text or for the end of the busy overlay before they compare.
// Between cases the screen is popped and the loop pumped, so that the next one starts from an
// empty stack.
const json kLaw = {{"Id", "FG 7/1"},        {"Title", "中华人民共和国消防法"}, {"Type", "法律"},
                   {"Source", "全国人民代表大会常务委员会"}, {"CreatedTime", "2021-04-29"}};

class KnowledgeDetailTest : public TrainingTest {
protected:
    std::shared_ptr<KnowledgeDetailController> screen;

    // The record and the number are set before the screen is shown. The returned pointer belongs
    // to the screen and must not be used once that is popped or replaced by the next call. It is
    // null when the screen hosts no view of this type, as with number 7.
    RuleAndSceneDetailView* open(int number, const json& record = kLaw) {
        screen = std::make_shared<KnowledgeDetailController>();
        screen->setMDict(record);
        screen->setDetailView(number);
        show(screen);
        return dynamic_cast<RuleAndSceneDetailView*>(screen->view().get());
    }
    // The overlay is looked for by its text across the whole display, so this also works after the
    // screen that raised it is gone.
    static bool busy() { return t::findByText("获取数据...") != nullptr; }
};

TEST_F(KnowledgeDetailTest, EachKindHasItsTitleCaptionAndTextAddressWithTheIdAsOneSegment) {
    struct Kind {
        int number;
        const char* title;
        const char* caption;
        const char* path;
        const char* target;
    };
    // The record's Id "FG 7/1" holds a blank and a slash. Both must be escaped, to %20 and %2F, or
    // the slash would split the Id into two path segments. The route is given in plain form, while
    // the request is checked in its escaped form.
    const std::vector<Kind> kinds = {
        {0, "消防法规详情", "法规类别：法律", "/port/train/rule/FG 7/1/", "/port/train/rule/FG%207%2F1/"},
        {1, "消防常识详情", "常识类别：法律", "/port/train/scene/FG 7/1/", "/port/train/scene/FG%207%2F1/"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.title);
        server.clearRequests();
        server.route("GET", k.path,
                     peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "<h2>第一章 总则</h2><p>第一条</p>"}}));
        RuleAndSceneDetailView* view = open(k.number);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(t::textOf(screen->titleView()), k.title);
        EXPECT_EQ(view->frame().height(), 480 - 44);
        EXPECT_EQ(t::textOf(view->categoryLine()), k.caption);
        EXPECT_EQ(t::textOf(view->sourceLine()), "来源：全国人民代表大会常务委员会");
        EXPECT_EQ(t::textOf(view->timeLine()), "时间：2021-04-29");
        ASSERT_TRUE(waitFor([&] { return !view->webView()->html().empty(); }));
        EXPECT_EQ(view->webView()->html(), "<h2>第一章 总则</h2><p>第一条</p>");
        // The web view reaches exactly down to the lower edge of the hosted view, whatever the
        // lines above it take up.
        EXPECT_EQ(view->webView()->frame().maxY(), view->frame().height());
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.lastRequest()->target, k.target);
        EXPECT_FALSE(busy());
        if (k.number == 0) t::writeShot(*nav->view(), "training-knowledge-law", 2.0, testsupport::shotsDir());
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(KnowledgeDetailTest, FailuresEndTheOverlayAndTellWhyLeavingThePageEmpty) {
    // The toast depends on where the reply fails: no reply, no JSON, a refusal, or a text of the
    // wrong kind. A refusal shows the server's own message when there is one. A null text is not a
    // failure: no toast appears and the page stays empty.
    const std::vector<Failure> failures = {
        {"connection dropped", peers::Reply::drop(), "网络链接错误"},
        {"not JSON", peers::Reply::text("<html>error</html>"), "数据格式错误"},
        {"refused with a message", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "条目不存在"}}), "条目不存在"},
        {"refused without one", peers::Reply::json({{"returnCode", "1"}}), "连接接服务器故障"},
        {"text not a text", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array({1})}}), "数据格式错误"},
        {"text an object", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", {{"p", "x"}}}}), "数据格式错误"},
        {"text null", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", nullptr}}), ""},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        clearToast();
        server.route("GET", "/port/train/rule/*", f.reply);
        std::size_t before = server.requestCount();
        RuleAndSceneDetailView* view = open(0);
        ASSERT_NE(view, nullptr);
        // Both parts are needed: before the request goes out the overlay may not be up yet, and
        // "not busy" alone would end the wait too early.
        ASSERT_TRUE(waitFor([&] { return server.requestCount() > before && !busy(); }));
        settle();
        EXPECT_EQ(t::toastText(), f.toast);
        EXPECT_EQ(view->webView()->html(), "");
        EXPECT_EQ(t::textOf(view->categoryLine()), "法规类别：法律");  // the header lines stay
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(KnowledgeDetailTest, TheBusyOverlayStaysUntilTheReply) {
    // The reply is held back until release(), so the overlay can be watched for as long as the
    // test likes.
    server.route("GET", "/port/train/rule/*",
                 peers::Reply::stall(peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "<p>正文</p>"}})));
    RuleAndSceneDetailView* view = open(0);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(requestsArrive(1));
    t::advance(5);
    EXPECT_TRUE(busy());
    server.release();
    ASSERT_TRUE(waitFor([&] { return !busy(); }));
    EXPECT_EQ(view->webView()->html(), "<p>正文</p>");

    // A screen closed while its text loads takes the overlay with it.
    nav->popViewController(false);
    t::pump();
    // The same stalled route serves this second screen, and nothing releases it: the overlay has
    // to go with the screen, not with a reply.
    ASSERT_NE(open(0), nullptr);
    ASSERT_TRUE(requestsArrive(2));
    EXPECT_TRUE(busy());
    nav->popViewController(false);
    t::pump();
    // The fixture's own reference would keep the popped controller alive, and the overlay's end on
    // its destruction could not be seen.
    screen.reset();
    t::pump();
    EXPECT_FALSE(busy());
}

TEST_F(KnowledgeDetailTest, LongLinesPushTheTextDownAndItStillEndsAtTheBottom) {
    // The wildcard covers both kinds, as the second screen is opened with number 1. An empty text
    // leaves only the header lines to decide the layout.
    server.route("GET", "/port/train/*", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", ""}}));
    RuleAndSceneDetailView* plain = open(0);
    ASSERT_NE(plain, nullptr);
    // The measures are copied out now because the first view is not to be touched after the pop.
    const double top = plain->webView()->frame().y();
    const double sourceHeight = plain->sourceLine()->frame().height();
    nav->popViewController(false);
    t::pump();
    json record = kLaw;
    record["Source"] = "全国人民代表大会常务委员会办公厅与应急管理部消防救援局联合发布，由各省、自治区、直辖市消防救援总队及各地人民政府官方网站全文转载的说明";
    RuleAndSceneDetailView* wrapped = open(1, record);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_GT(wrapped->sourceLine()->frame().height(), sourceHeight);
    EXPECT_GT(wrapped->webView()->frame().y(), top);
    // The text starts 5 below the last header line, so a source that wraps moves it down. Its
    // lower edge stays put, which means the web view gets shorter by the same amount.
    EXPECT_DOUBLE_EQ(wrapped->webView()->frame().y(), wrapped->timeLine()->frame().maxY() + 5);
    EXPECT_DOUBLE_EQ(wrapped->webView()->frame().maxY(), wrapped->frame().height());
}

TEST_F(KnowledgeDetailTest, TheCoursewareNumberIsTitledAndOtherNumbersHostNothing) {
    // The courseware number has an entry with a title of its own, while a number without an entry
    // gives null.
    ASSERT_NE(KnowledgeDetailController::hosted(KnowledgeDetailController::Courseware), nullptr);
    EXPECT_EQ(KnowledgeDetailController::hosted(KnowledgeDetailController::Courseware)->title, "培训课件详情");
    EXPECT_EQ(KnowledgeDetailController::hosted(7), nullptr);
    // Without an entry the screen still opens, but it has no detail view, no title, and asks the
    // server for nothing.
    EXPECT_EQ(open(7), nullptr);
    EXPECT_EQ(t::textOf(screen->titleView()), "");
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace trainingtest
