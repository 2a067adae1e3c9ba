// The news and announcement lists: what each of the five asks and shows,
// their paging, their failures, and the screens that host them.
#include <functional>

#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "peers/ImageRoutes.h"
#include "kit/CCTabBarController.h"
#include "testsupport/Paths.h"
#include "testsupport/PictureFiles.h"
#include "training/AnnouncementController.h"
#include "training/AnnouncementDetailController.h"
#include "training/FireNewsController.h"
#include "training/IndustryCell.h"
#include "training/NewsListView.h"
#include "training/TrainingFixture.h"
#include "ui/SegmentedControl.h"
#include "ui/Snapshot.h"
#include "ui/WebView.h"

namespace trainingtest {
namespace {

// One row of the table describes one list: the screen that hosts it, its place in that screen's
// segmented control, its part of the path and whether its rows show a source line.
struct ListCase {
    const char* name;
    bool news;  // on the news screen, else on the announcement screen
    int segment;
    std::string kind;  // the path's list part
    bool showsSource;
};

// Several tests take kLists[0] as the fire news, so that row has to stay first.
const std::vector<ListCase> kLists = {
    {"fire news", true, 0, "firenews", true},
    {"centre news", true, 1, "centernews", true},
    {"project news", true, 2, "projectnews", true},
    {"industry announcements", false, 0, "industryannouncement", false},
    {"centre announcements", false, 1, "centerannouncement", false},
};

// The tests route pages by list kind and number, and open() then brings up the screen and segment
// of a case. screen has the common base type, so news and announcements go through the same code.
class NewsListTest : public TrainingTest {
protected:
    std::shared_ptr<SegmentContainerController> screen;

    // For example, ("firenews", 2) gives "/port/fireinformation/firenews/2/demo".
    std::string pagePath(const std::string& kind, int page) const {
        return "/port/fireinformation/" + kind + "/" + std::to_string(page) + "/demo";
    }
    // The parameter page hides the fixture's page() function, which wraps rows in a reply. That is
    // why the call is written with this->.
    void routePage(const std::string& kind, int page, const json& rows) {
        server.route("GET", pagePath(kind, page), this->page(rows));
    }
    // Counts the requests for one page of one list, which stays exact when other lists on the
    // screen ask for pages too.
    std::size_t asked(const std::string& kind, int page) const { return server.requestsTo(pagePath(kind, page)).size(); }

    // The screen of the case shown, its segment chosen; its list once loaded.
    NewsListView* open(const ListCase& c) {
        if (c.news) screen = std::make_shared<FireNewsController>();
        else screen = std::make_shared<AnnouncementController>();
        show(screen);
        // Segment 0 is shown as soon as the screen is, so just the later ones need a switch. The
        // index is set and the change is then reported by hand.
        if (c.segment > 0) {
            screen->segmentedControl()->setSelectedSegmentIndex(c.segment);
            screen->valueChanged(screen->segmentedControl());
            t::pump();
        }
        // The cast gives null when the segment has no page or a page of another type. The caller
        // gets that null back and has to check it before use.
        auto* list = dynamic_cast<NewsListView*>(screen->pageView(c.segment));
        EXPECT_NE(list, nullptr) << c.name;
        if (list) { EXPECT_TRUE(loaded(*list, 1)) << c.name; }
        settle();
        return list;
    }
    // Gives null when there is no cell for the row or it has another type, so waits can call it
    // repeatedly until the row exists.
    IndustryCell* cell(NewsListView& list, int row) {
        return dynamic_cast<IndustryCell*>(list.tableView()->cellForRowAtIndexPath({0, row}));
    }
};

// The lists differ in path and source line but page alike: pages 1 and 2 bring two rows each, and
// the empty page 3 ends the paging. The same steps therefore run over the whole table.
TEST_F(NewsListTest, EachListPagesOnItsPathUntilAnEmptyPageAndShowsItsSourceLineOrNot) {
    for (const auto& c : kLists) {
        SCOPED_TRACE(c.name);
        // Routes and recorded requests of the case before are dropped. The counts below start from
        // zero and no reply of another list is left over.
        server.clearRoutes();
        server.clearRequests();
        // A screen shows its first segment before the wanted one is chosen, and that list asks for
        // its own page. This empty reply covers such requests, while the routes that follow serve
        // the list under test.
        server.route("GET", "/port/fireinformation/*", page(json::array()));
        routePage(c.kind, 1, articles(2, "A"));
        routePage(c.kind, 2, articles(2, "B"));
        routePage(c.kind, 3, json::array());
        // Page 4 has a row on purpose: if the list went on past the empty page, it would show both
        // in the request count and in the titles.
        routePage(c.kind, 4, articles(1, "D"));
        ::testing::internal::CaptureStdout();
        NewsListView* list = open(c);
        // The capture is ended before the first ASSERT. An early return with the capture still on
        // would leave standard output redirected, and the next CaptureStdout would fail.
        std::string console = ::testing::internal::GetCapturedStdout();
        ASSERT_NE(list, nullptr);
        clearToast();
        EXPECT_EQ(asked(c.kind, 1), 1u);
        EXPECT_EQ(values(list->rows(), "Title"), (std::vector<std::string>{"A1", "A2"}));
        // Only the centre news writes its replies to the console.
        EXPECT_EQ(console.find("\"Title\":\"A1\"") != std::string::npos, c.kind == "centernews") << console;

        IndustryCell* row = cell(*list, 0);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(t::textOf(row->title()), "A1");
        EXPECT_EQ(t::textOf(row->time()), "2026-12-01 08:00:00");
        // The announcements keep the source label in the cell but hide it, so the check is on
        // isHidden and the text is compared where it is shown.
        EXPECT_EQ(row->source()->isHidden(), !c.showsSource);
        if (c.showsSource) { EXPECT_EQ(t::textOf(row->source()), "来源：支队"); }

        t::pullFooter(list->tableView());
        // The server's own total is passed because it depends on the case: a later segment comes
        // after the requests of the first one.
        ASSERT_TRUE(loaded(*list, server.requestCount()));
        t::pullFooter(list->tableView());
        // Waits for the request for page 3 itself, so that the loaded() after it cannot be met by
        // the state left from page 2.
        ASSERT_TRUE(waitFor([&] { return asked(c.kind, 3) == 1; }));
        ASSERT_TRUE(loaded(*list, server.requestCount()));
        EXPECT_EQ(takeToast(), "没有更多数据");
        // The empty page still counts as reached, so the number goes to 3 while the four rows of
        // pages 1 and 2 stay.
        EXPECT_EQ(list->pageNo(), 3);
        EXPECT_EQ(list->rows().size(), 4u);
        // The empty page ended the list: page 4 is never asked for.
        t::pullFooter(list->tableView());
        // Gives a request that should not be sent the time to arrive, or the zero below would
        // prove nothing.
        t::advance(1);
        EXPECT_EQ(asked(c.kind, 4), 0u);
        EXPECT_EQ(values(list->rows(), "Title"), (std::vector<std::string>{"A1", "A2", "B1", "B2"}));
        nav->popViewController(false);
        t::pump();
    }
}

// A list is built and loaded when its segment is first chosen, and kept after that. Coming back to
// it shows the same object with the same rows and page number and sends nothing.
TEST_F(NewsListTest, TheNewsScreenAsksFireNewsFirstAndEachSegmentLoadsOnceAndKeepsItsRows) {
    server.route("GET", "/port/fireinformation/*", page(articles(3, "N")));
    routePage("firenews", 2, articles(3, "M"));  // a page of its own (the same rows again would add nothing)
    NewsListView* fire = open(kLists[0]);
    ASSERT_NE(fire, nullptr);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest()->path, pagePath("firenews", 1));
    EXPECT_EQ(server.lastRequest()->query, "");
    // The segments not chosen yet have no page at all, so they cannot have asked for anything.
    EXPECT_EQ(screen->pageView(1), nullptr);
    EXPECT_EQ(screen->pageView(2), nullptr);
    t::pullFooter(fire->tableView());
    ASSERT_TRUE(loaded(*fire, 2));

    auto choose = [&](int index) {
        screen->segmentedControl()->setSelectedSegmentIndex(index);
        screen->valueChanged(screen->segmentedControl());
        settle();
    };
    choose(1);
    auto* center = dynamic_cast<NewsListView*>(screen->pageView(1));
    ASSERT_NE(center, nullptr);
    ASSERT_TRUE(loaded(*center, 3));
    EXPECT_EQ(server.lastRequest()->path, pagePath("centernews", 1));
    // The list that was left is out of the view tree but not gone. The checks at the end find the
    // same pointer under segment 0 again.
    EXPECT_EQ(fire->superview(), nullptr);
    choose(2);
    auto* project = dynamic_cast<NewsListView*>(screen->pageView(2));
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(loaded(*project, 4));

    choose(0);
    choose(1);
    choose(0);
    // The four requests are fire news pages 1 and 2, the centre news and the project news. Going
    // back and forth adds none.
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_EQ(screen->pageView(0), fire);
    EXPECT_EQ(fire->pageNo(), 2);
    // Three rows of page 1 and three of page 2, so the second page also survived the switches.
    EXPECT_EQ(fire->rows().size(), 6u);
    EXPECT_EQ(center->rows().size(), 3u);
    EXPECT_EQ(fire->superview(), screen->view().get());
}

// One list goes through the failures in turn, without being reopened. That shows that repeated
// failures do not push the page number on or lose the two rows.
TEST_F(NewsListTest, AFailedPageTellsWhyAndTheSamePageIsAskedAgain) {
    // A dropped connection is told as a network error. The other three replies arrive but cannot
    // be read as a list, and share one message whether the JSON, the field or its type is wrong.
    const std::vector<Failure> failures = {
        {"connection dropped", peers::Reply::drop(), "网络连接错误"},
        {"not JSON", peers::Reply::text("<html>busy</html>"), "获取数据失败"},
        {"no returnStatus", peers::Reply::json({{"returnCode", "0"}}), "获取数据失败"},
        {"returnStatus no list", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "x"}}), "获取数据失败"},
    };
    routePage("firenews", 1, articles(2, "A"));
    NewsListView* list = open(kLists[0]);
    ASSERT_NE(list, nullptr);
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        clearToast();
        // Replaces the reply of page 2 for this pass, so the same request fails in a new way.
        server.route("GET", pagePath("firenews", 2), f.reply);
        // The requests for page 2 add up over the passes, so each pass checks for one more than it
        // started with.
        std::size_t before = asked("firenews", 2);
        t::pullFooter(list->tableView());
        ASSERT_TRUE(loaded(*list, server.requestCount()));
        ASSERT_TRUE(waitFor([&] { return !t::toastText().empty(); }));
        EXPECT_EQ(takeToast(), f.toast);
        EXPECT_EQ(asked("firenews", 2), before + 1);
        EXPECT_EQ(list->pageNo(), 1);
        EXPECT_EQ(list->rows().size(), 2u);
    }
    routePage("firenews", 2, articles(1, "B"));
    t::pullFooter(list->tableView());
    ASSERT_TRUE(loaded(*list, server.requestCount()));
    // After four failures the list still asks for page 2. Its one row then joins the two of page
    // 1.
    EXPECT_EQ(server.lastRequest()->path, pagePath("firenews", 2));
    EXPECT_EQ(list->rows().size(), 3u);
}

// A reload from the top makes the running pull-up pointless. Its reply, let go after the new rows
// are in, must not append the LATE rows to them.
TEST_F(NewsListTest, APullDownOverAStalledPullUpDropsItsReplyAndEndsTheFooter) {
    routePage("firenews", 1, articles(3, "A"));
    NewsListView* list = open(kLists[0]);
    ASSERT_NE(list, nullptr);
    server.route("GET", pagePath("firenews", 2), peers::Reply::stall(page(articles(3, "LATE"))));
    t::pullFooter(list->tableView());
    // Waits until the stalled request is at the server. It has no reply, so the footer is still
    // spinning in the next check.
    ASSERT_TRUE(requestsArrive(2));
    EXPECT_TRUE(list->footer()->isRefreshing());
    routePage("firenews", 1, articles(2, "NEW"));
    t::pullHeader(list->tableView());
    // Checked straight after the pull-down and before waiting for a reply, while page 2 is still
    // held. So the pull-down ends the footer, not an answer from the server.
    EXPECT_FALSE(list->footer()->isRefreshing());
    // The three requests are page 1, the stalled page 2 and page 1 again. The last can finish
    // while the second is held.
    ASSERT_TRUE(loaded(*list, 3));
    server.release();
    settle();
    EXPECT_EQ(values(list->rows(), "Title"), (std::vector<std::string>{"NEW1", "NEW2"}));
    EXPECT_EQ(list->pageNo(), 1);
}

TEST_F(NewsListTest, AnEmptyFirstPageEmptiesTheList) {
    routePage("firenews", 1, articles(2, "A"));
    NewsListView* list = open(kLists[0]);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
    clearToast();
    routePage("firenews", 1, json::array());
    t::pullHeader(list->tableView());
    ASSERT_TRUE(loaded(*list, 2));
    // An empty first page has its own message, while an empty later page says "没有更多数据" and keeps
    // the rows.
    EXPECT_EQ(takeToast(), "暂无相关数据");
    EXPECT_TRUE(list->rows().empty());
    // The table is asked as well as rows(), because cells of the old rows would remain if the data
    // were emptied without reloading the table.
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(list->pageNo(), 1);
}

// The same controller is shown in two places, and its lists have to fit what the bars leave of a
// screen 480 high.
TEST_F(NewsListTest, TheAnnouncementsTakeTheHeightLeftByTheBarsThatAreThere) {
    server.route("GET", "/port/fireinformation/*", page(articles(1, "N")));
    // Pushed alone, as the push inbox does: only the navigation bar.
    auto alone = std::make_shared<AnnouncementController>();
    show(alone);
    EXPECT_EQ(alone->tabBar(), nullptr);
    ASSERT_NE(alone->list(0), nullptr);
    // The navigation bar takes 44, which leaves 436.
    EXPECT_EQ(alone->list(0)->frame().height(), 480 - 44);
    nav->popViewController(false);
    t::pump();

    // In the news tab container: the strip too, for both segments.
    auto inTabs = std::make_shared<AnnouncementController>();
    // The container is given the two screens together with parallel lists of pictures and texts,
    // one entry per tab.
    auto tabs = std::make_shared<CCTabBarController>(
        std::vector<std::shared_ptr<ui::ViewController>>{std::make_shared<FireNewsController>(), inTabs},
        std::vector<std::string>{"xfxw1_1.jpg", "xfgg1_1.jpg"}, std::vector<std::string>{"xfxw1_2.jpg", "xfgg1_2.jpg"},
        std::vector<std::string>{"1", "1"});
    show(tabs);
    tabs->setSelectedIndex(1);
    t::pump();
    EXPECT_EQ(inTabs->tabBar(), tabs.get());
    ASSERT_NE(inTabs->list(0), nullptr);
    // Of the 93, 44 are the navigation bar and the remaining 49 the tab strip, so the list is 387
    // high. The second segment's list is built later and has to come to the same height.
    EXPECT_EQ(inTabs->list(0)->frame().height(), 480 - 93);
    inTabs->segmentedControl()->setSelectedSegmentIndex(1);
    inTabs->valueChanged(inTabs->segmentedControl());
    ASSERT_NE(inTabs->list(1), nullptr);
    EXPECT_EQ(inTabs->list(1)->frame().height(), 480 - 93);
}

// A row's record travels whole from the list to the article. The article can therefore show Text,
// which the row itself does not display, without a request of its own.
TEST_F(NewsListTest, RowsShowTheirThumbnailsAndATapOpensTheArticleWithItsRecord) {
    peers::ImageRoutes::install(server);
    json rows = articles(5, "消防新闻标题");
    for (auto& r : rows) r["thumbnail_pic"] = server.baseUrl() + "img/photo.jpg";
    // A JSON null stands in for one address. The other four rows share one address, and the count
    // below expects a request from each of them.
    rows[1]["thumbnail_pic"] = nullptr;
    rows[0]["Text"] = "<h2>标题</h2><p>第一段。</p>";
    routePage("firenews", 1, rows);
    NewsListView* list = open(kLists[0]);
    ASSERT_NE(list, nullptr);
    // The cell is looked up anew on every poll and may still be null, so the lambda tests it
    // first. It then needs both a finished load and a picture.
    ASSERT_TRUE(waitFor([&] {
        auto* c = cell(*list, 0);
        return c && c->thumbnail()->isLoadEnded() && c->thumbnail()->image() != nullptr;
    }));
    IndustryCell* noPicture = cell(*list, 1);
    ASSERT_NE(noPicture, nullptr);
    EXPECT_FALSE(noPicture->thumbnail()->isLoading());  // null: the placeholder, no request
    EXPECT_EQ(server.requestsTo("/img/photo.jpg").size(), 4u);  // the null address asks nothing
    settle();
    // Taken after settle(), when no request of the list is under way, so a later rise could come
    // just from the article. The name hides the fixture's asked() in this test.
    const std::size_t asked = server.requestCount();
    t::writeShot(*nav->view(), "training-news-list", 2.0, testsupport::shotsDir());

    t::selectRow(list->tableView(), {0, 0});
    t::advance(0.5);
    auto* article = dynamic_cast<AnnouncementDetailController*>(t::topViewController());
    ASSERT_NE(article, nullptr);
    EXPECT_EQ(article->dictory(), rows[0]);
    EXPECT_EQ(t::textOf(article->titleView()), "详细信息");
    EXPECT_EQ(article->webView()->html(), "<h2>标题</h2><p>第一段。</p>");
    EXPECT_EQ(server.requestCount(), asked);  // the article asks nothing
    t::writeShot(*nav->view(), "training-news-article", 2.0, testsupport::shotsDir());
}

// The position of the article's body depends on the lines above it, so a short record gives the
// reference and a long one is measured against it.
TEST_F(NewsListTest, AnArticleKeepsItsTextAsGivenAndLongLinesPushTheBodyDown) {
    // This lambda hides the fixture's open(). It shows an article directly from a record, without
    // a list or a server reply, and sets the record before the screen is shown.
    auto open = [&](const json& record) {
        auto article = std::make_shared<AnnouncementDetailController>();
        article->setDictory(record);
        show(article);
        return article;
    };
    json record = {{"Title", "标题"}, {"Source", "支队"}, {"Created", "2026-12-01"}, {"Text", "<p>a &amp; b</p>"}};
    auto shortOne = open(record);
    // The entity &amp; has to reach the web view as it stands. Decoding it on the way would hand
    // over a bare & instead of the text as given.
    EXPECT_EQ(shortOne->webView()->html(), "<p>a &amp; b</p>");
    EXPECT_EQ(t::textOf(shortOne->sourceLine()), "来源：支队");
    const double shortTop = shortOne->webView()->frame().y();
    // The body starts 3 points below the time line. The long article is held to the same distance,
    // so the gap stays fixed and the position follows the text.
    EXPECT_DOUBLE_EQ(shortTop, shortOne->timeLine()->frame().maxY() + 3);

    record["Source"] = std::string(12, 'x') + "消防救援支队宣传处与市应急管理局联合发布的长篇来源说明文字";
    record["Created"] = "2026-12-01 08:00:00 发布于消防救援支队官方网站，转载自应急管理报及多家媒体平台";
    auto longOne = open(record);
    EXPECT_GT(longOne->sourceLine()->frame().height(), shortOne->sourceLine()->frame().height());
    // With a long source the time line has to move down too, so its start is compared with the
    // start of the source line.
    EXPECT_GT(longOne->timeLine()->frame().y(), longOne->sourceLine()->frame().y() + 25);
    EXPECT_DOUBLE_EQ(longOne->webView()->frame().y(), longOne->timeLine()->frame().maxY() + 3);
    EXPECT_GT(longOne->webView()->frame().y(), shortTop);

    // A null or missing body is an empty page.
    for (const json& r : {json{{"Title", "空"}, {"Text", nullptr}}, json{{"Title", "无"}}})
        EXPECT_EQ(open(r)->webView()->html(), "") << r.dump();
}

}  // namespace
}  // namespace trainingtest

namespace trainingtest {
namespace {

// Six rows whose thumbnails are pictures of 6320 × 6320 (4.9 KB PNGs of
// zeros and JPEGs), each at its own address: the screen holds no more than
// six views' pixels, and the decoder makes no more than those in building
// the screen and fetching, showing and drawing them, on the first visit and
// on the next (from the cache).
TEST_F(NewsListTest, ThumbnailsCostTheirViewsPixelsWhateverTheirFilesDeclare) {
    // One file declares 6320 × 6320 = 39,942,400 pixels. The star covers the numbers in the
    // addresses: even rows ask for PNGs such as bomb-0.png, odd rows for JPEGs such as big-1.jpg.
    server.route("GET", "/img/bomb-*.png", peers::Reply::text(testsupport::zeroBitPng(6320, 6320), "image/png"));
    server.route("GET", "/img/big-*.jpg", peers::Reply::text(testsupport::halvesJpeg(6320, 6320), "image/jpeg"));
    json rows = articles(6, "大图");
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]["thumbnail_pic"] =
            server.baseUrl() + (i % 2 ? "img/big-" : "img/bomb-") + std::to_string(i) + (i % 2 ? ".jpg" : ".png");
    routePage("firenews", 1, rows);
    // That is 23,104 pixels a view and 138,624 for six. With the 614,400 allowed for one screenful
    // of icons, the decoding bound is 753,024 pixels, under a fiftieth of a single file at full
    // size.
    const std::size_t viewPixels = 152 * 152;  // 76 points square at 2 pixels a point
    for (const char* visit : {"fetched", "from the cache"}) {
        SCOPED_TRACE(visit);
        // The counters are shared by the whole program, so they are reset before the screen is
        // built and each visit is measured by itself.
        ui::Image::resetDecodeCounts();
        NewsListView* list = open(kLists[0]);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(waitFor([&] {
            // The wait ends when the loads of all six rows have ended, since a picture still to be
            // decoded would be missing from the totals.
            for (int row = 0; row < 6; ++row) {
                auto* c = cell(*list, row);
                if (!c || !c->thumbnail()->isLoadEnded()) return false;
            }
            return true;
        }));
        settle();
        // Drawing can decode pictures too, so the snapshot is taken before the counters are read.
        auto shot = ui::Snapshot::image(*nav->view());  // the screen as it is drawn
        // The six thumbnails, and the first time the screen's own icons: no
        // more than a screenful of them (640 × 960), far below one picture at the general bound.
        EXPECT_LE(ui::Image::decodeCounts().pixels, 6 * viewPixels + 640 * 960);
        // Adds up the memory the six pictures hold. At 4 bytes a pixel and at most two copies the
        // bound is 6 × 23,104 × 4 × 2 = 1,108,992 bytes.
        std::size_t held = 0;
        for (int row = 0; row < 6; ++row) {
            const auto& picture = cell(*list, row)->thumbnail()->image();
            ASSERT_NE(picture, nullptr) << row;
            EXPECT_LE(std::size_t(picture->pixelWidth()) * picture->pixelHeight(), viewPixels) << row;
            held += picture->decodedBytes();
        }
        // Each picture and at most one copy of it sampled for its view.
        EXPECT_LE(held, 6 * viewPixels * 4 * 2);
        EXPECT_NE(shot, nullptr);
        // The fixture's own reference is dropped before the pop, so it does not keep the old
        // screen and its pictures alive into the next visit.
        screen.reset();
        nav->popToRootViewController(false);
        t::pump();
    }
    // One request after two visits: the second visit took the picture from the cache.
    EXPECT_EQ(server.requestsTo("/img/bomb-0.png").size(), 1u);
}

}  // namespace
}  // namespace trainingtest
