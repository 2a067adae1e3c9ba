// The paging rules every server-paged list shares, driven through a bare
// table against the platform server peer.
#include "testsupport/ServerPathsCheck.h"
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "kit/PageLoader.h"
#include "Model/ScreenSession.h"
#include "monitoring/MonitorFixture.h"
#include "ui/RefreshFooterView.h"
#include "ui/TableView.h"

namespace monitoringtest {
namespace {

// A screen that is nothing but a paged table.
class PagedScreen : public ui::ViewController {
public:
    // The settings go to the loader as they are, so each test picks the list's name and how an
    // empty page counts. Nothing is asked here; the first request waits for viewDidLoad.
    explicit PagedScreen(PageLoader::Settings settings) : pages(std::move(settings)) {}
    void viewDidLoad() override {
        table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 400), ui::TableView::Style::Plain);
        view()->addSubview(table);
        // The three hooks are set before attach and begin, since begin asks for page 1 at once and
        // needs the address and the query text. Page 2, for example, asks port/list/2/ with
        // name=demo.
        pages.pageFor = [](std::int64_t n) {
            return PageLoader::Page{ScreenSession::url("port/list/%i/", {std::to_string(n)}), {{"name", "demo"}}};
        };
        // The space, the & and the = are there on purpose: sent unescaped, the text would break up
        // into further parameters.
        pages.queryText = [] { return "滨江 & 1=1"; };
        pages.rowsChanged = [this] { ++reloads; };
        pages.attach(*table);
        pages.begin();
    }
    PageLoader pages;
    std::shared_ptr<ui::TableView> table;
    int reloads = 0;
};

// Open shows the screen, whose viewDidLoad starts page 1; Down pulls the header for a reload; Up
// pulls the footer for the next page.
enum class Ev { Open, Down, Up };
// Same: the rows of the last answer again (a server deaf to the page
// number); None: no request may come.
enum class Ans { Rows3, Rows2, Empty, NotJson, Drop, Same, None };
struct Step {
    Ev ev;
    Ans ans;
};
// One run of a fresh screen. The steps go in order, each settled before the next; the fields after
// them are what must hold once the last step is over. pagesAsked lists the page number of each
// request that reached the server, so a request too many fails the case as well as one too few.
struct Case {
    const char* name;
    bool emptyStepsBack;
    std::vector<Step> steps;
    std::vector<std::string> pagesAsked;
    std::size_t rows;
    std::string toast;  // after the last step
    std::int64_t pageNo;
    bool ended = false;  // the footer says there is no more and asks nothing
};

// The serial runs on across answers, so rows made here have ids not used before and a list that
// drops known ids keeps them all. Rows3 then Rows2 on a new serial give r1 to r3, then r4 and r5;
// Same then sends r4 and r5 again and leaves the serial alone. Empty is remembered too, so Same
// after it is an empty page.
peers::Reply answer(Ans a, int& serial, json* last = nullptr) {
    auto rows = [&](int n) {
        json out = json::array();
        for (int i = 0; i < n; ++i) out.push_back({{"id", "r" + std::to_string(++serial)}});
        if (last) *last = out;
        return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", out}});
    };
    switch (a) {
        case Ans::Same:
            return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", last ? *last : json::array()}});
        case Ans::None: return peers::Reply::drop();
        case Ans::Rows3: return rows(3);
        case Ans::Rows2: return rows(2);
        case Ans::Empty: return rows(0);
        // An answer that arrives but cannot be parsed, as against Drop, where none arrives: the
        // cases expect a different toast for each.
        case Ans::NotJson: return peers::Reply::text("<html>busy</html>", "text/html");
        case Ans::Drop: return peers::Reply::drop();
    }
    return peers::Reply::drop();
}

// A reply held on the server's thread until the test opens the gate.
struct Gate {
    void open() {
        {
            std::lock_guard lock(mu);
            opened = true;
        }
        cv.notify_all();
    }
    // The flag is tested under the lock before sleeping, so a gate opened before the server gets
    // here does not block, and a wakeup without an opening goes back to waiting.
    void waitOpen() {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return opened; });
    }
    std::mutex mu;
    std::condition_variable cv;
    bool opened = false;
};

class PageLoaderTest : public MonitorTest {
protected:
    testsupport::MadeUpPaths madeUpPaths;  // the helpers' own tests use paths of their own
    // A test cut short lets every held reply go before the server stops.
    ~PageLoaderTest() override {
        // This body runs before the members and the base class are torn down, while the gates
        // still exist. Opening one a second time changes nothing.
        for (auto& g : gates) g->open();
    }
    std::vector<std::shared_ptr<Gate>> gates;
    std::mutex mutex;
    std::deque<Ans> script;
    int serial = 0;
    json last = json::array();

    void SetUp() override {
        MonitorTest::SetUp();
        // Each request takes one scripted answer off the front. With the script empty the
        // connection is dropped, so an unplanned request gets no rows. The handler runs on the
        // server's thread, hence the lock it shares with expect().
        server.route("GET", "/port/list/*/", [this](const peers::RecordedRequest&) {
            std::lock_guard lock(mutex);
            Ans a = script.empty() ? Ans::Drop : script.front();
            if (!script.empty()) script.pop_front();
            return answer(a, serial, &last);
        });
    }
    // Call this before the event that sends the request, or the request may find the script empty.
    void expect(Ans a) {
        std::lock_guard lock(mutex);
        script.push_back(a);
    }
    // Waits first for n requests in all since the last clearRequests, then for both spinners to
    // stop. Spinners alone would not do: they are also still before a request has begun. The
    // second wait runs even if the first timed out, and both must succeed.
    bool idle(PagedScreen& s, std::size_t n) {
        bool ok = t::pumpUntil([&] { return server.requestCount() >= n; });
        return t::pumpUntil([&] { return !s.pages.header()->isRefreshing() && !s.pages.footer()->isRefreshing(); }) &&
               ok;
    }
};

TEST_F(PageLoaderTest, EventSequencesGiveThePagesRowsToastAndPageNumber) {
    using E = Ev;
    using A = Ans;
    // Two cases worth tracing. "Empty later page, stepping back": page 2 comes back empty, the
    // number returns to 1, yet the list has ended, so the third step sends nothing. "Failed
    // refresh keeps the rows": the reload starts over at page 1, fails and steps back to 0, while
    // the 3 + 2 rows stay.
    const std::vector<Case> cases = {
        {"first pull-down asks page 1", false, {{E::Open, A::Rows3}}, {"1"}, 3, "", 1},
        {"pull-up appends the next page", false, {{E::Open, A::Rows3}, {E::Up, A::Rows2}}, {"1", "2"}, 5, "", 2},
        {"pull-down replaces", false, {{E::Open, A::Rows3}, {E::Up, A::Rows2}, {E::Down, A::Rows2}}, {"1", "2", "1"}, 2, "", 1},
        {"empty page 1", false, {{E::Open, A::Empty}}, {"1"}, 0, "暂无相关数据", 1, true},
        // After an empty page the list asks no more until it is reloaded.
        {"empty page 1, stepping back, then a reload", true,
         {{E::Open, A::Empty}, {E::Up, A::None}, {E::Down, A::Rows2}}, {"1", "1"}, 2, "", 1},
        {"empty later page ends the list", false,
         {{E::Open, A::Rows3}, {E::Up, A::Empty}, {E::Up, A::None}, {E::Up, A::None}}, {"1", "2"}, 3, "", 2, true},
        {"a reload after the end pages again from 1", false,
         {{E::Open, A::Rows3}, {E::Up, A::Empty}, {E::Down, A::Rows2}, {E::Up, A::Rows3}}, {"1", "2", "1", "2"}, 5, "", 2},
        {"empty later page says so", false, {{E::Open, A::Rows3}, {E::Up, A::Empty}}, {"1", "2"}, 3, "没有更多数据", 2, true},
        {"empty later page, stepping back", true,
         {{E::Open, A::Rows3}, {E::Up, A::Empty}, {E::Up, A::None}}, {"1", "2"}, 3, "", 1, true},
        {"a page of rows already listed brings nothing", false,
         {{E::Open, A::Rows3}, {E::Up, A::Rows2}, {E::Up, A::Same}}, {"1", "2", "3"}, 5, "没有更多数据", 3, true},
        {"page 1 again for page 2 brings nothing", false,
         {{E::Open, A::Rows3}, {E::Up, A::Same}, {E::Up, A::None}}, {"1", "2"}, 3, "", 2, true},
        {"failed page steps back and keeps rows", false,
         {{E::Open, A::Rows3}, {E::Up, A::Drop}}, {"1", "2"}, 3, "网络连接错误", 1},
        {"after a failure the same page again", false,
         {{E::Open, A::Rows3}, {E::Up, A::Drop}, {E::Up, A::Rows2}}, {"1", "2", "2"}, 5, "", 2},
        {"unreadable page steps back", true, {{E::Open, A::Rows3}, {E::Up, A::NotJson}}, {"1", "2"}, 3, "获取数据失败", 1},
        {"failed refresh keeps the rows", false,
         {{E::Open, A::Rows3}, {E::Up, A::Rows2}, {E::Down, A::NotJson}}, {"1", "2", "1"}, 5, "获取数据失败", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        auto screen = std::make_shared<PagedScreen>(PageLoader::Settings{"search", c.emptyStepsBack, 40});
        for (const auto& step : c.steps) {
            // Cleared before every step, so the toast checked at the end is the last step's own.
            // That is why a case ending in None expects an empty one even after an empty page.
            clearToast();
            // None is kept out of the script: left there unused, it would be served to the next
            // request and shift every later answer.
            if (step.ans != Ans::None) expect(step.ans);
            std::size_t before = server.requestCount();
            if (step.ev == Ev::Open) show(screen);
            if (step.ev == Ev::Down) t::pullHeader(screen->table.get());
            if (step.ev == Ev::Up) t::pullFooter(screen->table.get());
            if (step.ans == Ans::None) {
                // A second of clock time gives a wrongly sent request the chance to show up before
                // the count is compared.
                t::advance(1);
                EXPECT_EQ(server.requestCount(), before);
                continue;
            }
            ASSERT_TRUE(idle(*screen, before + 1));
        }
        std::vector<std::string> asked;
        // Takes a single character after the prefix, so the cases must stay below page 10.
        for (const auto& r : server.requests()) asked.push_back(r.path.substr(std::string("/port/list/").size(), 1));
        EXPECT_EQ(asked, c.pagesAsked);
        EXPECT_EQ(screen->pages.rows().size(), c.rows);
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_EQ(screen->pages.pageNo(), c.pageNo);
        EXPECT_FALSE(screen->pages.header()->isRefreshing());
        EXPECT_FALSE(screen->pages.footer()->isRefreshing());
        EXPECT_EQ(screen->pages.ended(), c.ended);
        t::advance(ui::RefreshView::kNoMoreSeconds + 0.1);  // past the footer's passing word
        // Compared both ways: an ended list must show the lasting text, and one that can go on
        // must not.
        EXPECT_EQ(screen->pages.footer()->text() == ui::RefreshView::kNoMoreText, c.ended);
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(PageLoaderTest, EachPageSendsTheListsParametersThenTheQueryUnderTheListsName) {
    for (const char* name : {"search", "Search", "info"}) {
        SCOPED_TRACE(name);
        server.clearRequests();
        expect(Ans::Rows3);
        auto screen = std::make_shared<PagedScreen>(PageLoader::Settings{name, false, 40});
        show(screen);
        ASSERT_TRUE(idle(*screen, 1));
        auto r = server.lastRequest();
        ASSERT_TRUE(r);
        // The whole text must come back under the list's name, in the exact case given: "search"
        // and "Search" are separate runs.
        EXPECT_EQ(r->param(name), "滨江 & 1=1");
        EXPECT_EQ(r->param("name"), "demo");
        // Exactly two parameters shows that the & in the query text did not start a third.
        EXPECT_EQ(r->params.size(), 2u);
        EXPECT_LT(r->query.find("name="), r->query.find(std::string(name) + "="));
        nav->popViewController(false);
        t::pump();
    }
}

// A pull-down while a pull-up waits for its page: the footer stops, the
// header turns while page 1 is on its way (its reply is held until the
// header was seen turning), page 1 replaces the rows, and the page that
// was overtaken, let go only after, changes nothing.
TEST_F(PageLoaderTest, ANewRequestEndsTheOtherSpinnerAndDropsTheOlderReply) {
    expect(Ans::Rows3);
    auto screen = std::make_shared<PagedScreen>(PageLoader::Settings{});
    show(screen);
    ASSERT_TRUE(idle(*screen, 1));

    // Page 2 hangs; a pull-down overtakes it.
    server.route("GET", "/port/list/2/", peers::Reply::stall(answer(Ans::Rows2, serial)));
    t::pullFooter(screen->table.get());
    // Page 2 must have reached the server before the pull-down, or there would be no older reply
    // to overtake.
    ASSERT_TRUE(t::pumpUntil([&] { return server.requestCount() >= 2; }));
    EXPECT_TRUE(screen->pages.footer()->isRefreshing());
    auto pageOne = std::make_shared<Gate>();
    // The rows are made now, on the test's thread; the handler just waits and returns them. It
    // holds its own share of the gate.
    server.route("GET", "/port/list/1/", [pageOne, rows = answer(Ans::Rows2, serial)](const peers::RecordedRequest&) {
        pageOne->waitOpen();
        return rows;
    });
    // Handed to the fixture before the pull-down, so that an assertion failing below still frees
    // the server's thread.
    gates.push_back(pageOne);
    t::pullHeader(screen->table.get());
    // Checked without pumping in between: the pull itself must swap the spinners, not the arrival
    // of a reply.
    EXPECT_FALSE(screen->pages.footer()->isRefreshing());
    EXPECT_TRUE(screen->pages.header()->isRefreshing());
    ASSERT_TRUE(t::pumpUntil([&] { return server.requestCount() >= 3; }));
    pageOne->open();
    ASSERT_TRUE(idle(*screen, 3));
    // Only now does the overtaken page 2 go out. Had it been taken in, there would be 4 rows and
    // not page 1's 2.
    server.release();
    settle();
    EXPECT_EQ(screen->pages.rows().size(), 2u);
    EXPECT_EQ(screen->pages.pageNo(), 1);

    // And the other way round: a pull-up during a pull-down.
    server.route("GET", "/port/list/1/", peers::Reply::stall(answer(Ans::Rows3, serial)));
    t::pullHeader(screen->table.get());
    ASSERT_TRUE(t::pumpUntil([&] { return server.requestCount() >= 4; }));
    // Takes the place of the stalled route for page 2, which would otherwise hold this request as
    // well.
    server.route("GET", "/port/list/2/", answer(Ans::Rows2, serial));
    t::pullFooter(screen->table.get());
    EXPECT_FALSE(screen->pages.header()->isRefreshing());
    ASSERT_TRUE(idle(*screen, 5));
    server.release();
    settle();
    // The 2 rows kept from before plus 2 from page 2; the late page 1 would have brought its own 3
    // instead.
    EXPECT_EQ(screen->pages.rows().size(), 4u);
    EXPECT_EQ(screen->pages.pageNo(), 2);
}

}  // namespace
}  // namespace monitoringtest
