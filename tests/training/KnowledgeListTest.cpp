// The law and common-knowledge lists: categories first, then pages of the
// chosen category; choices while a page loads; failures of the categories.
#include "controls/CCComboBox.h"
#include "testsupport/Paths.h"
#include "training/KnowledgeController.h"
#include "training/KnowledgeDetailController.h"
#include "training/KnowledgeListView.h"
#include "training/RuleAndSceneCell.h"
#include "training/TrainingFixture.h"
#include "ui/SegmentedControl.h"
#include "ui/TableViewCell.h"

namespace trainingtest {
namespace {

// The list asks for this path before its first page. Its reply is one text that the drop-down
// splits into entries.
const std::string kCategories = "/port/fireinformation/laws/demo";
// The page number is a path segment, here 1, while the chosen category travels in the query as
// search. Requests for different categories therefore share this path, and searches() tells them
// apart.
const std::string kPage1 = "/port/fireinformation/laws/1/demo";

// Tests put their replies on the server first, then open() shows the screen and waits for its
// first load. From there they drive the list through its drop-down or a pull, wait with loaded()
// for the running total of requests, and compare the rows and paths. A route added after open()
// does not affect the first load.
class KnowledgeListTest : public TrainingTest {
protected:
    std::shared_ptr<KnowledgeController> screen;

    // The envelope of a good reply, with the category names joined by "Φ" in one text: "AΦB" gives
    // the entries A and B.
    static peers::Reply categories(const std::string& text) {
        return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", text}});
    }
    // Ids and titles are the prefix and a number from 1, so items(2, "ALL") gives ALL1 and ALL2
    // and a failed check shows which reply the rows came from. The date appends the number to
    // "2026-01-0", which stays a two-digit day up to n = 9.
    static json items(int n, const std::string& prefix) {
        json out = json::array();
        for (int i = 1; i <= n; ++i)
            out.push_back({{"Id", prefix + std::to_string(i)}, {"Title", prefix + std::to_string(i)},
                           {"Type", prefix}, {"Source", "应急管理部"}, {"CreatedTime", "2026-01-0" + std::to_string(i)}});
        return out;
    }
    // Page 1 of a category ("" for all).
    void routePage1(const std::string& search, const json& rows) {
        // The last argument ties the reply to one value of search, so several categories can have
        // different rows on the same path.
        server.route("GET", kPage1, page(rows), {{"search", search}});
    }
    // A good opening makes two requests, the categories and then page one. A test whose categories
    // fail passes 1, because page one is not asked for then. The checks are EXPECT because
    // googletest's ASSERT forms need a function that returns void.
    KnowledgeListView& open(std::size_t requests = 2) {
        screen = std::make_shared<KnowledgeController>();
        show(screen);
        auto* list = screen->list(0);
        EXPECT_NE(list, nullptr);
        EXPECT_TRUE(loaded(*list, requests));
        settle();
        return *list;
    }
    std::vector<std::string> searches() const {
        std::vector<std::string> out;
        for (const auto& r : server.requestsTo(kPage1)) out.push_back(r.hasParam("search") ? r.param("search") : "<none>");
        return out;
    }
};

TEST_F(KnowledgeListTest, TheCategoriesComeFirstThenPageOneOfAllAndAChoiceAsksItsCategoryWhole) {
    // The second category holds &, + and #, which have meanings of their own in an address. Sent
    // as they are, & would end the parameter, + could be read as a space and # would start the
    // fragment.
    server.route("GET", kCategories, categories("AΦ消防&安全+规范#1"));
    routePage1("", items(2, "ALL"));
    routePage1("A", items(1, "A"));
    routePage1("消防&安全+规范#1", items(3, "S"));
    KnowledgeListView& list = open();
    auto paths = this->paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], kCategories);
    EXPECT_EQ(paths[1], kPage1);
    // For the whole set the parameter is still sent, with an empty value, and the entry's caption
    // stays out of the request.
    EXPECT_EQ(server.requests()[1].query, "search=");
    // The list puts its own "all" entry in front of the server's names, so the server's first
    // category is entry 1 and its second is entry 2. The indexes used further down count this way.
    EXPECT_EQ(list.comboBox()->getDataArray(), (std::vector<std::string>{"--全部法规类别--", "A", "消防&安全+规范#1"}));
    EXPECT_EQ(values(list.rows(), "Title"), (std::vector<std::string>{"ALL1", "ALL2"}));
    // A title longer than its line wraps whole; its row grows, the lines under it follow.
    {
        // The row is built by itself at the list's width and base height, so the wrapping can be
        // measured without a server reply holding such a long title.
        RuleAndSceneCell row(ui::Rect(0, 0, 320, KnowledgeListView::kRowHeight));
        row.resetData({{"Title", "机关、团体、企业、事业单位消防安全管理规定"}, {"Source", "公安部"}, {"CreatedTime", "2001-11-14"}});
        EXPECT_GT(row.titleGrowth(), 0);
        EXPECT_NE(t::findByText("机关、团体、企业、事业单位消防安全管理规定", &row), nullptr);
        auto* title = t::findByText("机关、团体、企业、事业单位消防安全管理规定", &row);
        auto* source = t::findByText("来源：", &row);
        ASSERT_TRUE(title && source);
        EXPECT_GT(title->frame().height(), 25);
        // The source line must start at or below the title's bottom edge. Had the title grown
        // without moving it, the two would overlap.
        EXPECT_GE(source->frame().y(), title->frame().maxY());
        // The list's own first title, ALL1, is short, so its row keeps the base height: the growth
        // belongs to the single row and not to the list.
        EXPECT_EQ(list.tableView()->rectForRowAtIndexPath({0, 0}).height(), KnowledgeListView::kRowHeight);
    }

    // The user opens the drop-down and picks the third entry.
    t::tap(list.comboBox()->button());
    t::advance(0.4);
    ASSERT_TRUE(list.comboBox()->isOpen());
    t::writeShot(*t::keyWindow(), "training-knowledge-laws", 2.0, testsupport::shotsDir());
    t::selectRow(list.comboBox()->tableView(), {0, 2});
    t::advance(0.5);  // the list fades out
    EXPECT_FALSE(list.comboBox()->isOpen());
    // The number is the total since the screen opened: two requests for the opening and one for
    // this choice. The next two choices make it 4 and 5.
    ASSERT_TRUE(loaded(list, 3));
    EXPECT_EQ(searches().back(), "消防&安全+规范#1");
    // The check above reads the decoded parameter, this one the raw query. The Chinese characters
    // appear as the percent-encoded bytes of their UTF-8 form, & as %26, + as %2B and # as %23.
    EXPECT_EQ(server.lastRequest()->query, "search=%E6%B6%88%E9%98%B2%26%E5%AE%89%E5%85%A8%2B%E8%A7%84%E8%8C%83%231");
    EXPECT_EQ(list.rows().size(), 3u);
    list.comboBox()->setComboBoxSelected(1);
    ASSERT_TRUE(loaded(list, 4));
    EXPECT_EQ(values(list.rows(), "Title"), (std::vector<std::string>{"A1"}));
    // Going back to entry 0 must ask with the empty value again. The full sequence in the next
    // check also shows that no choice was sent twice.
    list.comboBox()->setComboBoxSelected(0);
    ASSERT_TRUE(loaded(list, 5));
    EXPECT_EQ(searches(), (std::vector<std::string>{"", "消防&安全+规范#1", "A", ""}));

    // Rows: the captions of the source and time lines; a tap opens the law's detail.
    auto cell = list.tableView()->cellForRowAtIndexPath({0, 0});
    // Entry 0 is chosen again by now, so row 0 is ALL1 with the first date, 2026-01-01.
    ASSERT_NE(cell, nullptr);
    auto shown = t::visibleTexts(cell);
    for (const char* s : {"ALL1", "来源：", "应急管理部", "时间：", "2026-01-01"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), s), shown.end()) << s;
    t::selectRow(list.tableView(), {0, 1});
    t::advance(0.5);
    auto* detail = dynamic_cast<KnowledgeDetailController*>(t::topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->detailView(), KnowledgeDetailController::Rule);
    // The detail receives the whole record of the tapped row, and it is compared with the list's
    // copy field for field.
    EXPECT_EQ(detail->mDict(), list.rows()[1]);
}

// A text with a separator gives one entry per part, and a text without one becomes a single entry.
// Whatever the text, the built-in entry comes first and starts out selected.
TEST_F(KnowledgeListTest, CategoryTextsGiveTheirEntries) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"AΦB", {"--全部法规类别--", "A", "B"}},
        {"", {"--全部法规类别--", ""}},
        {"法律", {"--全部法规类别--", "法律"}},
    };
    for (const auto& [text, entries] : cases) {
        SCOPED_TRACE(text);
        // open() waits for a total of two requests, so those of the pass before must be gone or
        // the wait would end too early.
        server.clearRequests();
        server.route("GET", kCategories, categories(text));
        // Without a search condition this route answers page one whatever category is asked for.
        server.route("GET", kPage1, page(items(1, "X")));
        KnowledgeListView& list = open();
        EXPECT_EQ(list.comboBox()->getDataArray(), entries);
        EXPECT_EQ(list.comboBox()->getComboBoxSelectedItem(), "--全部法规类别--");
        EXPECT_EQ(server.requestCount(), 2u);  // the drop-down's own report asked nothing more
        // Takes this pass's screen off the stack before the next open() pushes a new one.
        nav->popViewController(false);
        t::pump();
    }
}

// The stale reply is made to arrive last, after the rows of the newer choice are on screen. If the
// list accepted it, four STALE rows would take the place of B1.
TEST_F(KnowledgeListTest, AChoiceMadeWhileAPageLoadsDropsThatLoadAndAsksPageOneOfTheChoice) {
    server.route("GET", kCategories, categories("AΦB"));
    routePage1("", items(2, "ALL"));
    KnowledgeListView& list = open();
    // A stalled reply is held on the server until release(), so the request for A stays open for
    // as long as the test needs.
    server.route("GET", kPage1, peers::Reply::stall(page(items(4, "STALE"))), {{"search", "A"}});
    routePage1("B", items(1, "B"));
    list.comboBox()->setComboBoxSelected(1);
    // Waits for the third request to reach the server. loaded() would not do here, since this
    // request gets no reply yet and the header keeps spinning.
    ASSERT_TRUE(requestsArrive(3));
    ASSERT_TRUE(list.header()->isRefreshing());
    list.comboBox()->setComboBoxSelected(2);
    // The fourth request, for B, is answered while A's is still held, so the new choice does not
    // wait for the old load to end.
    ASSERT_TRUE(loaded(list, 4));
    // A's reply is let go now, and settle() gives the list the chance to handle it before the rows
    // are compared.
    server.release();
    settle();
    EXPECT_EQ(searches(), (std::vector<std::string>{"", "A", "B"}));
    EXPECT_EQ(values(list.rows(), "Title"), (std::vector<std::string>{"B1"}));
    EXPECT_EQ(list.comboBox()->getComboBoxSelectedItem(), "B");
    EXPECT_EQ(list.pageNo(), 1);
}

// When the categories fail the list stops before page one, tells why and remembers the failure. A
// later pull then starts again from the categories instead of asking for the next page.
TEST_F(KnowledgeListTest, CategoryFailuresAreToldAndTheNextPullOfEitherKindAsksThemAgain) {
    // A lost connection has its own message. The other three replies do arrive but hold no usable
    // text, and a returnStatus of the wrong type is treated like a missing one.
    const std::vector<Failure> failures = {
        {"connection dropped", peers::Reply::drop(), "网络连接错误"},
        {"not JSON", peers::Reply::text("oops"), "暂无相关信息"},
        {"no returnStatus", peers::Reply::json({{"returnCode", "0"}}), "暂无相关信息"},
        {"returnStatus no text", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array()}}),
         "暂无相关信息"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        server.clearRequests();
        server.route("GET", kCategories, f.reply);
        // One request is the whole load here, because page one waits for categories that did not
        // come.
        KnowledgeListView& list = open(1);
        ASSERT_TRUE(waitFor([&] { return !t::toastText().empty(); }));
        EXPECT_EQ(takeToast(), f.toast);
        EXPECT_FALSE(list.isQueryTitleSuccess());
        // The drop-down is left with its built-in entry alone.
        EXPECT_EQ(list.comboBox()->getDataArray().size(), 1u);
        EXPECT_EQ(paths(), std::vector<std::string>{kCategories});

        // A pull-up asks for the categories again; their reply ends the footer.
        server.route("GET", kCategories, categories("AΦB"));
        server.route("GET", kPage1, page(items(2, "ALL")));
        t::pullFooter(list.tableView());
        // The total of three is the failed request, the repeated one for the categories and page
        // one after it. The path check below confirms that order.
        ASSERT_TRUE(loaded(list, 3));
        EXPECT_FALSE(list.footer()->isRefreshing());
        ASSERT_TRUE(waitFor([&] { return list.rows().size() == 2; }));  // page 1 follows without a spinner
        EXPECT_EQ(paths(), (std::vector<std::string>{kCategories, kCategories, kPage1}));
        EXPECT_EQ(list.comboBox()->getDataArray().size(), 3u);
        // The footer works on: the next pull-up asks page 2.
        server.route("GET", "/port/fireinformation/laws/2/demo", page(items(1, "P")));
        t::pullFooter(list.tableView());
        ASSERT_TRUE(loaded(list, 4));
        // Page 2 brings one row to the two already there. The recovery has thus put the paging
        // back to page 1 and not skipped a page.
        EXPECT_EQ(list.rows().size(), 3u);
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(KnowledgeListTest, TheCommonKnowledgeListAsksItsOwnPathsAndOpensItsOwnDetail) {
    // The path is spelled "commonsence", and the routes have to match what the list asks for
    // letter for letter.
    server.route("GET", "/port/fireinformation/commonsence/demo", categories("家庭防火"));
    server.route("GET", "/port/fireinformation/commonsence/1/demo", page(items(2, "C")));
    server.route("GET", kCategories, categories("A"));
    routePage1("", items(1, "L"));
    KnowledgeListView& laws = open();
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    // The test sets the index and then reports the change itself. It is this call that makes the
    // screen build and show the second list.
    screen->valueChanged(screen->segmentedControl());
    auto* scene = screen->list(1);
    ASSERT_NE(scene, nullptr);
    // The total covers both lists: two requests of the laws, then the categories and page one of
    // this list.
    ASSERT_TRUE(loaded(*scene, 4));
    auto p = paths();
    // The first two paths belong to the laws and are skipped.
    EXPECT_EQ(std::vector<std::string>(p.begin() + 2, p.end()),
              (std::vector<std::string>{"/port/fireinformation/commonsence/demo", "/port/fireinformation/commonsence/1/demo"}));
    EXPECT_EQ(scene->comboBox()->getDataArray(), (std::vector<std::string>{"--全部常识类别--", "家庭防火"}));
    EXPECT_NE(t::findByText("常识类别：", scene), nullptr);
    // The laws list still exists while the second is shown, so the two heights can be compared
    // directly.
    EXPECT_EQ(laws.frame().height(), scene->frame().height());
    t::selectRow(scene->tableView(), {0, 0});
    t::advance(0.5);
    auto* detail = dynamic_cast<KnowledgeDetailController*>(t::topViewController());
    ASSERT_NE(detail, nullptr);
    // Both lists open the same controller class. Its detailView value tells a common-knowledge
    // record from a law, which opens as Rule.
    EXPECT_EQ(detail->detailView(), KnowledgeDetailController::Scene);
}

}  // namespace
}  // namespace trainingtest
