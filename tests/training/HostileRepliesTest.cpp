// Broken and hostile replies through the paged information lists: a page that
// cannot be read is told and changes nothing; odd values show as empty; the
// list goes on with the next good page.
#include "Common/ReplyEnvelope.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "office/HostileReplies.h"
#include "training/FireNewsController.h"
#include "training/IndustryCell.h"
#include "training/KnowledgeController.h"
#include "training/KnowledgeListView.h"
#include "training/NewsListView.h"
#include "training/TrainingFixture.h"
#include "ui/SegmentedControl.h"
#include "ui/Snapshot.h"
#include "os/HttpConnection.h"
#include "os/RunLoop.h"

namespace trainingtest {
namespace {

// Feeds broken, oversized, slow and wrongly typed replies to the news list and to the category
// request of the knowledge screen, and checks what the user is told and which rows remain. The
// news tests share one course: openNews() loads three good articles through a wildcard route, then
// the test gives this exact first-page path a reply of its own and pulls the header to ask for it.
// The category test has no such start and opens a new screen for each reply.
constexpr char kFirstPage[] = "/port/fireinformation/firenews/1/demo";

class HostileNewsTest : public TrainingTest {
protected:
    std::shared_ptr<SegmentContainerController> screen;
    // Points into a page view of the screen above, so it is good only while that screen lives;
    // null until openNews() has run.
    NewsListView* list = nullptr;

    void openNews() {
        server.route("GET", "/port/fireinformation/*", page(articles(3, "N")));
        screen = std::make_shared<FireNewsController>();
        show(screen);
        list = dynamic_cast<NewsListView*>(screen->pageView(0));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(loaded(*list, 1));
        settle();
    }
    std::string titleOf(int row) {
        auto* cell = dynamic_cast<IndustryCell*>(list->tableView()->cellForRowAtIndexPath({0, row}));
        // A missing cell gets its own text so that it cannot pass for a row whose title is empty.
        return cell ? t::textOf(cell->title()) : "<no row>";
    }
};

TEST_F(HostileNewsTest, AnUnreadablePageIsToldAndChangesNothing) {
    openNews();
    // A copy, as the list's own rows may change with each pull and could not serve for comparison.
    const json before = list->rows();
    // The page the fault was found with: 100,000 lists nested in one title, 200 KB in all.
    std::vector<hostile::Page> pages = hostile::unreadablePages();
    pages.push_back({"a title nested 100,000 deep", hostile::nested("Title", 100000)});
    for (const auto& c : pages) {
        SCOPED_TRACE(c.name);
        // Every case expects the same toast, so one left over from the case before would hide a
        // missing one.
        clearToast();
        server.route("GET", kFirstPage, c.reply);
        // Taken before the pull: the reply to wait for is the one after the requests made so far.
        std::size_t n = server.requestCount();
        t::pullHeader(list->tableView());
        ASSERT_TRUE(loaded(*list, n + 1));
        EXPECT_EQ(takeToast(), "获取数据失败");
        EXPECT_EQ(list->rows(), before);
        EXPECT_EQ(titleOf(0), "N1");
    }
    // The next good page is read as ever.
    server.route("GET", kFirstPage, page(articles(2, "G")));
    t::pullHeader(list->tableView());
    // The list held three rows until now, so a size of two shows that the new page replaced them.
    ASSERT_TRUE(waitFor([&] { return list->rows().size() == 2; }));
    EXPECT_EQ(titleOf(1), "G2");
}

TEST_F(HostileNewsTest, APageIsReadUpToItsRowCapAndNoFurther) {
    openNews();
    // A page of exactly this many rows must still be read. One row more is refused whole, not cut
    // down to the cap.
    const std::size_t cap = ReplyEnvelope::kPage.maxRows;
    server.route("GET", kFirstPage, page(articles(static_cast<int>(cap), "C")));
    t::pullHeader(list->tableView());
    ASSERT_TRUE(waitFor([&] { return list->rows().size() == cap; }));
    const json before = list->rows();
    // The second reply is 700,000 times the three bytes "{},", about 2.1 MB, closed so that it is
    // still valid JSON. It has to fail by its size, not by its syntax.
    struct Case {
        const char* name;
        peers::Reply reply;
    } cases[] = {
        {"one row past the cap", page(articles(static_cast<int>(cap) + 1, "D"))},
        // The shape the fault was found with (50 MB of them then): empty rows past a page's bytes.
        {"2 MB of empty rows", peers::Reply::text(R"({"returnCode":"0","returnStatus":[)" +
                                                      hostile::repeated("{},", 700000) + "{}]}",
                                                  "application/json")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearToast();
        server.route("GET", kFirstPage, c.reply);
        std::size_t n = server.requestCount();
        t::pullHeader(list->tableView());
        ASSERT_TRUE(loaded(*list, n + 1));
        EXPECT_EQ(takeToast(), "获取数据失败");
        EXPECT_EQ(list->rows(), before);
    }
}

TEST_F(HostileNewsTest, APageThatKeepsTricklingInFailsAtItsDeadlineAndTheListGoesOn) {
    openNews();
    const json before = list->rows();
    // A byte at each release: the page never idles its 40 s, its whole 80 s run out.
    server.route("GET", kFirstPage, peers::Reply::drip(page(articles(2, "S"))));
    auto& loop = os::RunLoop::main();
    const double start = loop.now();
    std::size_t n = server.requestCount();
    t::pullHeader(list->tableView());
    // The clock is moved only once the connection exists, because the steps below follow its
    // progress times.
    ASSERT_TRUE(t::pumpUntil([&] { return server.requestCount() > n && list->pages().request() &&
                                          list->pages().request()->urlConnection(); }));
    auto connection = list->pages().request()->urlConnection();
    // The bytes at 30 and 60 s keep each pause below the 40 s idle limit. After the second one
    // that limit would next be reached at 100 s, so a failure at 80.5 s can only come from the
    // limit on the whole request.
    for (double at : {30.0, 60.0}) {
        // Each step is reckoned from the start, so time that has already passed on the loop does
        // not add up.
        loop.advance(start + at - loop.now());
        server.release();
        // Waits until the released byte has been counted at this very instant; moving on earlier
        // would leave the idle time running from the byte before.
        ASSERT_TRUE(t::pumpUntil([&] { return connection->lastProgress() == start + at; }));
        EXPECT_TRUE(list->header()->isRefreshing()) << at;
        EXPECT_EQ(t::toastText(), "") << at;
    }
    loop.advance(start + 80.5 - loop.now());
    ASSERT_TRUE(t::pumpUntil([&] { return !list->header()->isRefreshing(); }));
    // A page that runs out of time is told as a connection error, unlike the unreadable pages,
    // which get "获取数据失败".
    EXPECT_EQ(takeToast(), "网络连接错误");
    EXPECT_EQ(list->rows(), before);
    // The next pull asks again and reads the page.
    server.route("GET", kFirstPage, page(articles(2, "G")));
    t::pullHeader(list->tableView());
    ASSERT_TRUE(waitFor([&] { return list->rows().size() == 2; }));
    EXPECT_EQ(titleOf(1), "G2");
}

TEST_F(HostileNewsTest, ValuesOfTheWrongKindShowEmptyAndAreNeverWalked) {
    openNews();
    server.route("GET", kFirstPage, page(hostile::oddRecords({"Title", "Source", "Created", "thumbnail_pic", "Text"})));
    t::pullHeader(list->tableView());
    ASSERT_TRUE(waitFor([&] { return list->rows().size() == hostile::kOddShown.size(); }));
    // The rows can be in before the load has ended, so the end is waited for as well before cells
    // are read.
    ASSERT_TRUE(loaded(*list, server.requestCount()));
    for (int i = 0; i < static_cast<int>(hostile::kOddShown.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(titleOf(i), hostile::kOddShown[static_cast<std::size_t>(i)]);
    }
    // Drawing the table takes the odd values through the cells' painting too, not just through
    // their title text.
    EXPECT_NE(ui::Snapshot::image(*list->tableView()), nullptr);
    // The article of such a record opens and shows nothing it cannot read.
    ASSERT_TRUE(t::selectRow(list->tableView(), {0, 0}));
    // Gives the opening of the article time to finish before the top controller is compared.
    t::advance(0.6);
    EXPECT_NE(t::topViewController(), screen.get());
}

// Shares nothing between cases: each one builds its own screen.
class HostileKnowledgeTest : public TrainingTest {};

TEST_F(HostileKnowledgeTest, CategoriesThatAreNoTextAreToldAndNothingIsAskedForThem) {
    // The last three replies carry a readable text and fail by their code alone: it is missing, it
    // is "1", or it is the number 0 where the text "0" is needed.
    const std::vector<std::pair<const char*, peers::Reply>> cases = {
        {"a list", page(json::array({"法律", "法规"}))},
        {"an object", page(json{{"法律", 1}})},
        {"nested past the limit", hostile::nested("x")},
        {"an error page", hostile::html()},
        // A text of categories, but not under the envelope's success.
        {"no code", peers::Reply::json({{"returnStatus", "法律Φ法规"}})},
        {"a refusal", peers::Reply::json({{"returnCode", "1"}, {"returnStatus", "法律Φ法规"}})},
        {"the number 0 for a code", peers::Reply::json({{"returnCode", 0}, {"returnStatus", "法律Φ法规"}})},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        // Starts the count afresh, so that the single request checked below belongs to this case.
        server.clearRequests();
        server.route("GET", "/port/fireinformation/laws/demo", reply);
        auto screen = std::make_shared<KnowledgeController>();
        show(screen);
        auto* laws = screen->list(0);
        ASSERT_NE(laws, nullptr);
        ASSERT_TRUE(loaded(*laws, 1));
        EXPECT_EQ(takeToast(), "暂无相关信息");
        EXPECT_FALSE(laws->isQueryTitleSuccess());
        // The one entry left shows that nothing of the bad reply was taken as a category.
        EXPECT_EQ(laws->comboBox()->getDataArray().size(), 1u);
        EXPECT_EQ(server.requestCount(), 1u);  // no page without the categories
        // The screen is taken down before the next case routes its reply and opens another.
        nav->popViewController(false);
        t::pump();
    }
}

}  // namespace
}  // namespace trainingtest
